#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace testing {

// Where a secret was found in the process's memory: its address and the mapping it lies in, as /proc/self/maps
// names it ("[heap]", a library's path, or nothing for an anonymous mapping).
struct SecretCopy {
    quintptr address = 0;
    bool utf16 = false;
    QString mapping;
};

// A secret for tests that look for copies of it in the process's own memory. Its text is put together at run time
// from pieces, so that no literal holds it whole, and lies only in a mapping of its own, which the scan leaves out
// together with the buffer the scan reads into. What a test builds from it (a QString, a key event) is a copy like
// any other: the test must wipe it before it scans.
class ProbeSecret {
public:
    // The pieces are ASCII; each is shorter than the whole.
    explicit ProbeSecret(std::initializer_list<std::string_view> pieces);
    ~ProbeSecret();
    ProbeSecret(const ProbeSecret&) = delete;
    ProbeSecret& operator=(const ProbeSecret&) = delete;

    qsizetype size() const { return qsizetype(m_size); }
    char at(qsizetype i) const { return m_utf8[i]; }
    // A copy as a QString, in a block of its own: the caller overwrites it (fill()) before it scans.
    QString text() const;

    // Every copy of the secret, as UTF-16 or as UTF-8, in the mappings of the process that can be read and written
    // (the heap, the stacks, the libraries' data), outside this object. A mapping or a page that cannot be read is
    // skipped.
    QList<SecretCopy> findCopies() const;

private:
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    std::size_t m_size = 0;
    char* m_utf8 = nullptr;
    char16_t* m_utf16 = nullptr;
    char* m_buffer = nullptr; // what the scan reads a piece of memory into
};

// The copies for a test's message: one line each.
QString describe(const QList<SecretCopy>& copies);

} // namespace testing
