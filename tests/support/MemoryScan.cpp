/*
 * Finds copies of a secret in the process's own memory. It lists the readable and writable
 * mappings from /proc/self/maps, then reads each one through /proc/self/mem. ProbeSecret owns one
 * anonymous mapping that holds, in order, the UTF-16 copy, the UTF-8 copy and the scan buffer.
 * findCopies skips any mapping overlapping that one, so the scan's own copies and reads are never
 * reported.
 */
#include "MemoryScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testing {

namespace {

// The scan reads memory in pieces of this size, each overlapping the next by less than a copy of the secret.
constexpr std::size_t kPiece = 1 << 20;

// Retries a call that a signal interrupted.
template <typename Call>
auto retried(Call call)
{
    // Returns the first result that is not a negative value with errno set to EINTR, so genuine
    // failures still come back negative.
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string readWhole(const char* path)
{
    std::string content;
    // If the open fails, an empty string is returned, and writableMappings then finds no mappings.
    const int fd = retried([path] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return content;
    char chunk[4096];
    // Reads until read reports end of file or an error, since a /proc file's size cannot be known
    // in advance.
    for (;;) {
        const ssize_t n = retried([&] { return ::read(fd, chunk, sizeof chunk); });
        if (n <= 0)
            break;
        content.append(chunk, std::size_t(n));
    }
    ::close(fd);
    return content;
}

struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    QString name;
};

// The mappings that can be read and written, from /proc/self/maps.
QList<Mapping> writableMappings()
{
    QList<Mapping> mappings;
    const std::string maps = readWhole("/proc/self/maps");
    std::size_t lineStart = 0;
    while (lineStart < maps.size()) {
        std::size_t lineEnd = maps.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = maps.size();
        const std::string line = maps.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // start-end perms offset device inode [name]
        unsigned long long start = 0;
        unsigned long long end = 0;
        char perms[5] = {};
        int nameAt = 0;
        // Only the three assigned conversions count, not %* or %n. nameAt stays 0 if scanning
        // stops before the inode field. %4s fills at most four characters plus the terminator of
        // perms.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %*s %*s %*s %n", &start, &end, perms, &nameAt) < 3)
            continue;
        if (perms[0] != 'r' || perms[1] != 'w')
            continue;
        // For an anonymous mapping, %n lands at the end of the line, so the trimmed name is empty.
        const QString name = nameAt > 0 ? QString::fromLocal8Bit(line.c_str() + nameAt).trimmed() : QString();
        mappings.append({quintptr(start), quintptr(end), name});
    }
    return mappings;
}

} // namespace

ProbeSecret::ProbeSecret(std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces)
        m_size += piece.size();
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Worked example with m_size 10: the text needs 20 UTF-16 bytes plus 10 UTF-8 bytes, 30 in
    // all. The buffer needs 1048576 + 40. Together that is 1048646 bytes, which rounds up to 257
    // pages of 4096, or 1052672 bytes. The buffer holds the kPiece + 2·m_size − 1 bytes that
    // findCopies reads.
    const std::size_t text = m_size + m_size * sizeof(char16_t);
    const std::size_t buffer = kPiece + 2 * m_size * sizeof(char16_t);
    m_mappingSize = (text + buffer + page - 1) / page * page;
    m_mapping = ::mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED)
        qFatal("ProbeSecret: cannot map %zu bytes: %s", m_mappingSize, std::strerror(errno));
    auto* bytes = static_cast<char*>(m_mapping);
    // The UTF-16 copy comes first, at the page-aligned start of the mapping, which keeps it
    // aligned for char16_t.
    m_utf16 = reinterpret_cast<char16_t*>(bytes);
    m_utf8 = bytes + m_size * sizeof(char16_t);
    m_buffer = m_utf8 + m_size;
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
        for (char c : piece) {
            m_utf8[at] = c;
            // Widening each byte matches UTF-16 only because the pieces are ASCII.
            m_utf16[at] = char16_t(uchar(c));
            ++at;
        }
    }
}

ProbeSecret::~ProbeSecret()
{
    // The whole mapping is zeroed before it is unmapped, including both copies and the last piece
    // scanned.
    explicit_bzero(m_mapping, m_mappingSize);
    ::munmap(m_mapping, m_mappingSize);
}

QString ProbeSecret::text() const
{
    return QString(reinterpret_cast<const QChar*>(m_utf16), qsizetype(m_size));
}

QList<SecretCopy> ProbeSecret::findCopies() const
{
    QList<SecretCopy> copies;
    const int mem = retried([] { return ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC); });
    if (mem < 0)
        qFatal("ProbeSecret: cannot open /proc/self/mem: %s", std::strerror(errno));
    const std::size_t longest = m_size * sizeof(char16_t);
    const quintptr ownStart = quintptr(m_mapping);
    const quintptr ownEnd = ownStart + m_mappingSize;
    const QList<Mapping> mappings = writableMappings();
    for (const Mapping& mapping : mappings) {
        // This skips any mapping that overlaps the secret's own mapping, whose copies and buffer
        // would otherwise always be found.
        if (mapping.start < ownEnd && ownStart < mapping.end)
            continue;
        // Each piece is read with the start of the next, so that a copy across the boundary is found; a copy counts
        // in the piece where it starts.
        for (quintptr at = mapping.start; at < mapping.end; at += kPiece) {
            // Worked example with m_size 10 and longest 20: a full piece reads 1048595 bytes. A
            // UTF-16 copy starting at offset 1048575, the piece's last counted byte, ends at
            // 1048594 and so is found whole.
            const std::size_t wanted = std::min<std::size_t>(kPiece + longest - 1, mapping.end - at);
            const ssize_t got = retried([&] { return ::pread(mem, m_buffer, wanted, off_t(at)); });
            // A short or failed read, such as an unreadable page, skips only this piece.
            if (got <= 0)
                continue;
            const std::size_t length = std::size_t(got);
            const auto findAll = [&](const void* needle, std::size_t needleSize, bool utf16) {
                for (std::size_t offset = 0; offset + needleSize <= length && offset < kPiece;) {
                    const void* hit = ::memmem(m_buffer + offset, length - offset, needle, needleSize);
                    if (!hit)
                        break;
                    const std::size_t hitOffset = std::size_t(static_cast<const char*>(hit) - m_buffer);
                    if (hitOffset >= kPiece)
                        break;
                    copies.append({at + hitOffset, utf16, mapping.name});
                    // Moving on by one byte rather than by the needle's size also finds
                    // overlapping copies.
                    offset = hitOffset + 1;
                }
            };
            findAll(m_utf16, longest, true);
            findAll(m_utf8, m_size, false);
        }
    }
    ::close(mem);
    // Only the bytes a read could have filled are wiped: at most kPiece + longest − 1.
    explicit_bzero(m_buffer, kPiece + longest);
    return copies;
}

QString describe(const QList<SecretCopy>& copies)
{
    QStringList lines;
    for (const SecretCopy& copy : copies)
        lines << u"%1 at 0x%2 in %3"_s.arg(copy.utf16 ? u"UTF-16"_s : u"UTF-8"_s)
                     .arg(copy.address, 0, 16)
                     .arg(copy.mapping.isEmpty() ? u"an anonymous mapping"_s : copy.mapping);
    return lines.join(u'\n');
}

} // namespace testing
