#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// What the launcher did, by subsystem. Information and above is on; QT_LOGGING_RULES turns on the detail of a
// subsystem ("clmis.update.debug=true") or silences it. Nothing logged may hold a password, typed, stored or in
// the connection string.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)    // clmis.startup: version, program directory, settings, database server
Q_DECLARE_LOGGING_CATEGORY(lcDb)         // clmis.db: failed statements, with their purpose
Q_DECLARE_LOGGING_CATEGORY(lcLogin)      // clmis.login: login attempts, the post chosen, log-outs, the super-user
Q_DECLARE_LOGGING_CATEGORY(lcModules)    // clmis.modules: module starts, activations and ends
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)     // clmis.update: downloads, their attempts and signature checks
Q_DECLARE_LOGGING_CATEGORY(lcDelegation) // clmis.delegation: delegations saved and ended
Q_DECLARE_LOGGING_CATEGORY(lcPersonal)   // clmis.personal: password, nickname and bank-card changes
Q_DECLARE_LOGGING_CATEGORY(lcPending)    // clmis.pending: the counts behind the pending-work badge

namespace platform {

// Where the launcher's log lies: $XDG_STATE_HOME/clmis, or ~/.local/state/clmis when that is unset or not absolute.
QString defaultLogDirectory();

struct LogOptions {
    QString directory = defaultLogDirectory();
    QString fileName = QStringLiteral("launcher.log");
    qint64 maxFileSize = 1024 * 1024; // then the file becomes launcher.log.1, and the older one launcher.log.2
    int keptFiles = 2;                // older files kept beside the current one
    bool systemOutputs = true;        // also the journal, or standard error (false in tests)
    // The journal runs where its socket is; the messages go to it through libsystemd, which knows its own way there.
    QString journalSocket = QStringLiteral("/run/systemd/journal/socket");
    // Standard error gets the warnings even when the journal has them too: for a run that a script reads.
    bool warningsOnStandardError = false;
};

// A message as the log writes it, on every path: one line, whatever it holds. Line breaks become " | "; every other
// control character (C0 and C1, DEL, the line and paragraph separators, the marks that turn text right to left)
// becomes a visible escape ("\x1b", "\u2028"), so that no text can start a line of its own, move the cursor, hide
// itself or change the terminal it is read on.
QString oneLineForLog(const QString& message);
// What a user typed (or any text from outside), for a log message: in double quotes, with every control character,
// line breaks included, and the quote and backslash escaped, so that it reads as one value and cannot close its
// quotes or pass for the rest of the message.
QString quotedForLog(const QString& text);

// One line of the log: time, level, category and message (oneLineForLog).
QString formatLogLine(QtMsgType type, const char* category, const QString& message, const QDateTime& time);

// Sends every message of the process to the log file, and to the system journal when one runs (or to standard
// error when that is the journal, or a terminal). A file that cannot be written is left out: logging never stops
// the launcher. Replaces what an earlier call installed.
void installLog(const LogOptions& options = {});
// Restores Qt's own handler and closes the file.
void removeLog();
// The current log file's path, or empty when none is open.
QString logFilePath();
// Where the options put the log file: the directory and the file's name.
QString logFilePath(const LogOptions& options);

// The last `count` lines of the log the options describe, oldest first: those of the current file, and when it holds
// fewer, those of the files it was rotated into before them (launcher.log.1, …). Empty when there is no log. Of each
// file only its end is read, so that a log of any size costs little.
QStringList lastLogLines(int count, const LogOptions& options = {});

} // namespace platform
