#pragma once

#include <QString>
#include <optional>

namespace platform {

// A name that stays a plain file name in the program directory or on the update server.
bool isPlainFileName(const QString& name);

// True for an ordinary file (not a directory).
bool isFile(const QString& path);

// The file's last-write time as a Windows file time: 100-nanosecond units since 1601-01-01 UTC.
std::optional<qint64> lastWriteFileTime(const QString& path, QString* error = nullptr);

// The version stamp of a file time: its high 32 bits read as a signed integer.
constexpr qint32 versionStamp(qint64 fileTime)
{
    return qint32(quint32(quint64(fileTime) >> 32));
}

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr qint64 kFileTimeEpochOffsetSeconds = 11644473600LL;

constexpr qint64 fileTimeFromUnix(qint64 seconds, qint64 nanoseconds)
{
    return (seconds + kFileTimeEpochOffsetSeconds) * 10'000'000LL + nanoseconds / 100;
}

} // namespace platform
