#pragma once

#include <functional>

class QWidget;

namespace shell {

class MainWindow;

// What a run is for.
enum class RunKind {
    // The user's launcher, one per user and display (platform::SingleInstance): a launcher already running is
    // brought to the front and this run ends with 0 at once.
    Launcher,
    // The administrator's check of the start-up, run by scripts: it runs beside any other launcher and keeps no lock,
    // and writes every message it shows to the log and to standard error. Without a display (the offscreen or minimal
    // platform) it shows none and waits for no answer, so that it always ends by itself.
    StartUpCheck,
};

// The launcher's whole run, from the memory protection to the module programs still ending after the event loop: Qt
// with the window's font, the platform services and the window on the program directory (CLMIS_PROGRAM_DIR, else the
// executable's own directory). The installed launcher and the demo driver both run through here, so that the driver
// starts exactly as the launcher does and the start-up benchmark measures the launcher's own path.
// beforeShow gets the window once it is built, before it is shown and starts up: what watches the start-up attaches
// there. Returns the exit code of the event loop.
// As RunKind::Launcher the run hands over to the launcher already running for this user and display, before
// the window is built (so the second run neither starts up nor connects to the database), and says so on standard
// error; a running launcher that does not answer ends the run with 1.
int runProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow = {},
               RunKind kind = RunKind::Launcher);

// The support report (startup::SupportReport) on standard output, for the help desk: no window, no display, no lock
// (it runs beside the user's launcher), nothing written to the log. Returns 0 when every check passed, else 1.
int runSupportReport(int argc, char** argv);

// What a later start asks of the running launcher: its window shown, out of the task bar if minimised (a maximised
// window stays maximised), on top and active.
void bringToFront(QWidget& window);

} // namespace shell
