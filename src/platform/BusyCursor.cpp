#include "BusyCursor.h"

namespace platform {

namespace {

// Set once by the user interface before any work starts, read on the thread that shows windows.
BusyCursor::Handler g_handler = nullptr;

} // namespace

void BusyCursor::setHandler(Handler handler)
{
    g_handler = handler;
}

BusyCursor::BusyCursor(bool show)
{
    if (show && g_handler) {
        m_shownBy = g_handler;
        m_shownBy(true);
    }
}

BusyCursor::~BusyCursor()
{
    if (m_shownBy)
        m_shownBy(false);
}

} // namespace platform
