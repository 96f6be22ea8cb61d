/*
 * Checks names and ordinary files, and reads a file's modification time, to the nanosecond, as a
 * Windows file time.
 */
#include "Files.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {

bool isPlainFileName(const QString& name)
{
    // Any "..", even inside a name such as "a..b", is refused.
    return !name.trimmed().isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

std::optional<qint64> lastWriteFileTime(const QString& path, QString* error)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // On failure the reason goes to error only when one is given, and the result is empty.
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

} // namespace platform
