#pragma once

#include "Fakes.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QCoreApplication;
class QSqlDatabase;

namespace platform {
class Database;
} // namespace platform

// What the benchmark programs share: how they fail, their command line and their figures.
namespace bench {

// Prints "‹program›: what" on standard error and ends the program with exit code 1.
[[noreturn]] void fail(const QString& what);

struct Repetitions {
    int runs = 0;
    int warmUps = 0;
};

// Reads --runs and --warm-ups (each at least 1) from the command line, with --help describing the program.
Repetitions parseRepetitions(const QCoreApplication& app, const QString& description, int defaultRuns,
                             int defaultWarmUps);

// The launcher's window font, so that texts are measured as in the launcher.
void useLauncherFont();

struct Figures {
    double median = 0;
    double p90 = 0;
};

// Median (mean of the middle two for an even count) and 90th percentile (nearest rank) of times in ns, in ms.
Figures figures(QList<qint64> ns);

// Writes a settings file into dir whose database is the embedded file databaseFile and whose update server is
// nobody.
bool writeSettings(const QString& dir, const QString& databaseFile, QString* error);

// The connection string that names the embedded database file databaseFile in the program directory.
QString embeddedConnectionString(const QString& databaseFile);

// Creates databaseFile in dir, empty (whatever was there is lost), and opens db on it.
bool openNewDatabase(platform::Database& db, const QString& dir, const QString& databaseFile, QString* error);

// The launcher's window on the program directory dir, with fakes for the message box, the processes and the window
// finder, its start-up run and the window shown. Ends the program when the start-up does not finish without a
// message.
struct StartedWindow {
    explicit StartedWindow(const QString& dir);

    platform::FakeMessageBox messages;
    platform::FakeProcesses processes;
    platform::FakeWindowFinder windows;
    platform::HttpClient http;
    QList<int> exits;
    shell::MainWindow window; // last: it holds the services above
};

// The texts of the message boxes shown, quoted and joined, for a failure message.
QString shownMessages(const platform::FakeMessageBox& messages);

// SQLite's plan for a statement with the values it binds, one step a line, indented below the step it belongs to.
QStringList queryPlan(const platform::Database& db, const QString& sql, const QVariantList& values = {});

// Inserts rows through one prepared statement; the caller holds the transaction.
class Inserter {
public:
    Inserter(const QSqlDatabase& db, const QString& sql);
    void operator()(const QVariantList& values);
    qint64 lastId() const;

private:
    QSqlQuery m_query;
};

// The PostgreSQL server a benchmark script started (scripts/lib.sh, start_test_postgres), as CLMIS_TEST_PG_HOST,
// _PORT, _USER, _PASSWORD and _TEMPLATE name it; without them the benchmark fails, naming script, which starts one.
struct TestServer {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString templateDatabase; // a database with the schema and the demo rows
};
TestServer testServerFromEnvironment(const QString& script);

// Opens admin on the server's own database (postgres) and makes a database of the benchmark's own there, named
// prefix and a random suffix, copied from the template; returns its name. The test server, thrown away with
// everything in it, takes it along after a failure.
QString createServerDatabase(platform::Database& admin, const TestServer& server, const QString& prefix,
                             const QString& dir);

// The launcher's connection string for database on host:port of server, through the driver that scheme names.
QString serverConnectionString(const TestServer& server, const QString& scheme, const QString& host, int port,
                               const QString& database);

} // namespace bench
