#pragma once

#include <functional>

namespace shell {

class MainWindow;

// The launcher's whole run, from the memory protection to the module programs still ending after the event loop: Qt
// with the window's font, the platform services and the window on the program directory (CLMIS_PROGRAM_DIR, else the
// executable's own directory). The installed launcher and the demo driver both run through here, so that the driver
// starts exactly as the launcher does and the start-up benchmark measures the launcher's own path.
// beforeShow gets the window once it is built, before it is shown and starts up: what watches the start-up attaches
// there. Returns the exit code of the event loop.
int runProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow = {});

} // namespace shell
