#pragma once

#include "platform/Processes.h"

#include <QString>

namespace platform {
class WindowFinder;
}

namespace modules {

struct LaunchResult {
    enum Outcome { Activated, Started, Failed };
    Outcome outcome = Failed;
    platform::ProcessHandle handle = 0; // for Started
    QString message;                    // for Failed: what the user is told
};

// Brings a running module's window to the front, or starts ‹program directory›/‹name›.EXE detached with the
// module command line as its one argument, in the program directory.
LaunchResult RunModule(const QString& programDir, const QString& name, const QString& commandLine,
                       platform::WindowFinder& windows, platform::Processes& processes);

} // namespace modules
