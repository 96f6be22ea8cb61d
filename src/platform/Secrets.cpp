/*
 * Zeroes a string's storage, then clears it.
 */
#include "Secrets.h"

#include <sodium.h>

namespace platform {

void wipe(QString& text)
{
    QString::DataPointer& data = text.data_ptr();
    if (data.isMutable() && data.constAllocatedCapacity() > 0)
        sodium_memzero(data.data() - data.freeSpaceAtBegin(), size_t(data.constAllocatedCapacity()) * sizeof(char16_t));
    text.clear();
}

} // namespace platform
