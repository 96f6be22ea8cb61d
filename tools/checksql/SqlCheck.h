#pragma once

// The statement check behind clmis-check-sql: drives the launcher's own operations (login, catalogue, version
// check, pending work, personal settings, delegations) with sample values against a database and records, through
// the database's statement observer, every statement they send and whether it succeeded. The statements are never
// copied here: what is checked is what the launcher's code sends today.
//
// The run: the sample member of staff (the first holding a current post, or the one named); the reads that need
// nothing else, as they are; the writes in keep-nothing mode (KeepNothing.h), inside a transaction that is rolled back
// (also across the reconnect of the bank-card panel), with the login after the password change, so that it gets as
// far as the posts; then, after the rollback, the module catalogue and the pending work of those posts. Last, the
// sample's nickname, bank cards, delegations and password are read back and compared with what they were before.

#include "platform/DbReader.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sqlcheck {

// The launcher's subsystems, in the order the report lists them.
enum class Subsystem { Login, Catalogue, VersionCheck, Pending, Personal, Delegation, SupportReport };

// "login", "catalogue", "version check", "pending", "personal", "delegation", "support report".
QString subsystemName(Subsystem subsystem);

// One distinct statement of one subsystem.
struct CheckedStatement {
    Subsystem subsystem = Subsystem::Login;
    QString operation; // the launcher function that sent it first, e.g. "login::LogInUser"
    QString name;      // what it is for, where the operation alone does not say (a pending counter's caption)
    QString sql;       // exactly as sent
    platform::StatementKind kind = platform::StatementKind::Read; // how it was sent (an insert that reads its new ID…)
    int runs = 0;
    QString error;           // the first error; empty when every run succeeded
    bool rolledBack = false; // sent inside the transaction that was rolled back

    bool ok() const { return error.isEmpty(); }
};

struct CheckOptions {
    QString connectionString; // OLE DB form, as the launcher builds it from its settings file
    QString programDir;       // where a ".db" Data Source lies, and where the version check looks for files
    QString employee;         // 工号 of the sample member of staff; empty: the first one holding a current post
};

struct CheckReport {
    QString target;                     // what was checked, for the heading
    QString connectionError;            // set when the database could not be opened: nothing was checked
    QString employee;                   // the sample member of staff
    QStringList postCodes;              // his current posts
    QList<CheckedStatement> statements; // by subsystem, then in the order first sent
    QStringList notes;                  // what the sample data left unchecked and the like
    QStringList problems;               // failures besides statements: the rollback, changes left behind

    int failingStatements() const;
    bool passed() const { return connectionError.isEmpty() && problems.isEmpty() && failingStatements() == 0; }
    // 0: every statement passed; 1: a statement (or the rollback) failed; 2: no connection.
    int exitCode() const;
};

CheckReport runCheck(const CheckOptions& options);

// The report as text: one line per statement (OK or FAIL, the operation, the statement's beginning), the error and
// the whole statement under a failing one, then a summary. fullText prints every statement whole.
QString formatReport(const CheckReport& report, bool fullText = false);

} // namespace sqlcheck
