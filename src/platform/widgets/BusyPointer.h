#pragma once

namespace platform {

// Lets every platform::BusyCursor show the application's wait pointer. Call once a QGuiApplication exists.
void installBusyPointer();

} // namespace platform
