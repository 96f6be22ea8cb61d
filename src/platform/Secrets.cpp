#include "Secrets.h"

#include <sodium.h>

namespace platform {

void wipe(QString& text)
{
    QString::DataPointer& data = text.data_ptr();
    if (data.isMutable() && data.size > 0)
        sodium_memzero(data.data(), size_t(data.size) * sizeof(char16_t));
    text.clear();
}

} // namespace platform
