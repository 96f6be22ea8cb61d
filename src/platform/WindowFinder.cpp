#include "WindowFinder.h"

namespace platform {

bool X11WindowFinder::activate(const QString& title)
{
    Q_UNUSED(title);
    return false;
}

} // namespace platform
