#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

// FreeTDS reads its configuration, and checks a server's certificate, only for a connection that names a section of
// that configuration (SERVERNAME=); a connection that names its server directly (SERVER=, PORT=) reads none and
// takes any certificate. The launcher therefore writes the section of each encrypted connection to SQL Server into a
// file of its own, in a private folder of the user's runtime directory that goes when the launcher ends, and points
// FreeTDS at that file (FREETDSCONF) for its own process. The programs it starts get FREETDSCONF as the launcher
// found it (environmentForChildren).

// A section of FreeTDS's configuration: its name, which the connection text names, and its lines.
struct FreeTdsSection {
    QString name;  // "clmis-" and a digest of the lines: the same connection gives the same name
    QString lines; // "\tkey = value\n" each
};

// Makes name and lines a section: the name from a digest of the lines.
FreeTdsSection makeFreeTdsSection(const QList<std::pair<QString, QString>>& keysAndValues);

// Whether FreeTDS reads value back exactly as it is written after "key = ": no ";" or "#" (where its comments
// begin), no control characters, no blanks at either end or two in a row (it folds them into one), and short
// enough for the line it reads into (255 bytes).
bool freeTdsCanCarry(const QString& value);

// Writes section into the launcher's file, if it is not there yet, and points FreeTDS at the file. Safe from any
// thread; the launcher's first call comes from its start-up, before any thread of its own runs. False, with the
// reason, when the folder or the file cannot be written.
bool publishFreeTdsSection(const FreeTdsSection& section, QString* error);

// The configuration file FreeTDS reads where the administrator set one: FREETDSCONF, or the value it had before the
// launcher pointed it at its own file; empty when there is none.
QString administratorsFreeTdsConfiguration();

// The launcher's own file, once a section was written; empty before.
QString launchersFreeTdsConfiguration();

// The environment of a program the launcher starts ("NAME=value" each): nothing while FREETDSCONF is as the
// launcher found it (the program gets the launcher's own); otherwise the launcher's with FREETDSCONF as it was.
std::optional<QList<QByteArray>> environmentForChildren();

} // namespace platform
