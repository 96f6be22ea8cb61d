#pragma once

#include "platform/Database.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing {

// A program directory of its own for each test: settings file, embedded database, program files.
class ProgramDir : public QTemporaryDir {
public:
    QString file(const QString& name) const { return filePath(name); }
    // Writes the protected settings file for a settings text (lines already separated by CR LF).
    void writeSettings(const QString& settingsText) const;
    // Writes raw bytes as the settings file.
    void writeSettingsBytes(const QByteArray& content) const;
    // Creates the embedded database "test.db" with the schema (and the demo rows when asked).
    void createDatabase(bool withDemoData = false, const QString& name = QStringLiteral("test.db")) const;
    // A settings text that points at "test.db", with the given extra or replacing lines.
    static QString settingsText(const QString& http = QStringLiteral("http://127.0.0.1:8765"));
    // Creates an empty file with the given last-write time (a Windows file time).
    void touch(const QString& name, qint64 fileTime) const;
};

// The super-user's password in the tests, and the settings line that gives the super-user this password (with
// CR LF); the hash is made once per test program.
inline const QString kSuperUserPassword = QStringLiteral("Zhu-Guan 2026");
QString superUserSettingLine();

// Opens the program directory's embedded database under a connection name of its own.
std::unique_ptr<platform::Database> openDatabase(const ProgramDir& dir,
                                                 const QString& name = QStringLiteral("test.db"));

// A Windows file time whose high 32 bits are the given version stamp.
qint64 fileTimeOfStamp(qint32 stamp, quint32 low = 0x1000);

} // namespace testing
