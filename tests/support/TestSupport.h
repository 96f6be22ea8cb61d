#pragma once

#include "platform/Database.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing {

// The database the database-facing tests run on: the embedded file, or a PostgreSQL server (through libpq, or
// through ODBC as SQL Server is reached), as CLMIS_TEST_DATABASE says ("postgresql", "postgresql+odbc";
// anything else: the file). scripts/test starts the server and names it in CLMIS_TEST_PG_HOST, _PORT, _USER,
// _PASSWORD and _TEMPLATE (a database with the schema and the demo rows).
enum class TestDatabase { File, Postgres, PostgresOdbc };
TestDatabase testDatabase();
// Whether the tests run on a server; then why the server cannot be used, empty when it can.
bool onServer();
QString serverUnavailable();
// The connection string of a database on the test server, with the tests' login; through another port (a relay's)
// when given.
QString serverConnectionString(const QString& database, int port = 0);
int serverPort();
// The login of the test server that has no rights of its own (clmis_launcher, CLMIS_TEST_PG_LAUNCHER_USER and
// _PASSWORD): what a test grants it is all it may do. Empty when the server names none.
struct ServerLogin {
    QString user;
    QString password;
};
ServerLogin launcherLogin();
// As serverConnectionString, with another login.
QString serverConnectionStringAs(const ServerLogin& login, const QString& database, int port = 0);

// A program directory of its own for each test: settings file, embedded database, program files. On a server, the
// directory's database is a database of its own there, dropped with the directory.
class ProgramDir : public QTemporaryDir {
public:
    ProgramDir();
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    QString file(const QString& name) const { return filePath(name); }
    // Writes the protected settings file for a settings text (lines already separated by CR LF).
    void writeSettings(const QString& settingsText) const;
    // Writes raw bytes as the settings file.
    void writeSettingsBytes(const QByteArray& content) const;
    // Creates the embedded database "test.db" with the schema (and the demo rows when asked); on a server, the
    // directory's database there.
    void createDatabase(bool withDemoData = false, const QString& name = QStringLiteral("test.db")) const;
    // A settings text that points at "test.db" (on a server: at the database of the directory made last), with the
    // given extra or replacing lines.
    static QString settingsText(const QString& http = QStringLiteral("http://127.0.0.1:8765"));
    // The connection string of the directory's database "name".
    QString connectionString(const QString& name = QStringLiteral("test.db")) const;
    // The database's name on the server (empty for the embedded file).
    QString serverDatabase(const QString& name = QStringLiteral("test.db")) const;
    // Creates an empty file with the given last-write time (a Windows file time).
    void touch(const QString& name, qint64 fileTime) const;

private:
    QString m_serverDatabase; // the prefix of this directory's databases on the server
    mutable QStringList m_created;
};

// The super-user's password in the tests, and the settings line that gives the super-user this password (with
// CR LF); the hash is made once per test program.
inline const QString kSuperUserPassword = QStringLiteral("Zhu-Guan 2026");
QString superUserSettingLine();

// Opens the program directory's embedded database (or the test server's) under a connection name of its own, its
// statements held to the time limit given.
std::unique_ptr<platform::Database>
openDatabase(const ProgramDir& dir, const QString& name = QStringLiteral("test.db"),
             int statementTimeoutSeconds = platform::kDefaultStatementTimeoutSeconds);

// A Windows file time whose high 32 bits are the given version stamp.
qint64 fileTimeOfStamp(qint32 stamp, quint32 low = 0x1000);

} // namespace testing
