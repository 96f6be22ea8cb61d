#include "WipeBox.h"

#include "platform/Secrets.h"

#include <QLineEdit>

namespace platform {

void wipe(QLineEdit* box)
{
    // The box hands out its own buffer, shared.
    QString text = box->text();
    wipe(text);
    box->clear();
}

} // namespace platform
