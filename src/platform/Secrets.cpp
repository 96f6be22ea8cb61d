#include "Secrets.h"

#include <QLineEdit>
#include <sodium.h>

namespace platform {

void wipe(QString& text)
{
    QString::DataPointer& data = text.data_ptr();
    if (data.isMutable() && data.size > 0)
        sodium_memzero(data.data(), size_t(data.size) * sizeof(char16_t));
    text.clear();
}

void wipe(QLineEdit* box)
{
    // The box hands out its own buffer, shared.
    QString text = box->text();
    wipe(text);
    box->clear();
}

} // namespace platform
