// clmis: the launcher. `clmis --help` lists its options and the environment it reads.
#include "shell/MainWindow.h"
#include "shell/Program.h"
#include "startup/BuildInfo.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Printed unchanged by --help and -h. As a raw string literal, its line breaks, quotes and Chinese
// file name are written exactly as typed. It ends in a newline, so no newline has to be added
// after it. Of the options it lists, main tests only the four shown below.
constexpr const char* kHelp = R"(Usage: clmis [--check-start-up | --support-report | --version | --help]

The desktop entry point to the organisation's MIS. Without options it opens the launcher window.

Options:
  --check-start-up  run the start-up as every start does (settings file, database, version check), print
                    "startup done" on standard error once the window waits for a login, and end with 0; a
                    start-up that fails prints its reason on standard error, writes it to the log and ends at
                    once with a non-zero status (with a display it shows its message too, and waits for it)
  --support-report  print what a help desk needs to know of this desktop, without a window and without a
                    display: the version, the desktop, the program directory and the settings as the launcher
                    reads them (passwords and keys hidden), whether the database, the update server and the
                    release key work (each release's signature checked as a download checks it), and the end of
                    the log; its last line is the verdict. Ends with 0 when everything works, else with 1
  --version         print the version and the commit it was built from, and end
  -h, --help        print this text, and end
Other arguments are ignored.

Environment:
  CLMIS_PROGRAM_DIR  the program directory: the settings file 注册信息.Ini and the module programs (default: the
                     directory of the program; /usr/bin/clmis sets it, see
                     /usr/share/doc/clmis/docs/deployment.md)
  CLMIS_ODBC_DRIVER  the ODBC driver for SQL Server (default: FreeTDS)
  CLMIS_PG_ODBC_DRIVER
                     the ODBC driver for a PostgreSQL server named as postgresql+odbc://… (default: PostgreSQL
                     Unicode)
  FREETDSCONF        FreeTDS's configuration, whose "ca file" in [global] names the authorities an encrypted
                     connection to SQL Server trusts (default: ~/.freetds.conf, /etc/freetds/freetds.conf; without a
                     "ca file", the system's); the launcher points FreeTDS at a file of its own for its connections
                     and gives the programs it starts this value back
  PGSSLROOTCERT      the authorities an encrypted connection to PostgreSQL (加密连接=是) checks the server's
                     certificate against (default: the system's, /etc/ssl/certs/ca-certificates.crt)
  XDG_STATE_HOME     where the log lies: $XDG_STATE_HOME/clmis/launcher.log (default: ~/.local/state/clmis)
  XDG_RUNTIME_DIR    where the lock of the running launcher lies (default: /tmp/clmis-<uid>): a second start on
                     the same display brings that launcher's window to the front and ends with 0
  JOURNAL_STREAM     set by systemd where standard error is the journal: the log's lines then go there, each with
                     its priority, instead of to the journal's socket
  QT_LOGGING_RULES   more or less detail in the log, by subsystem: clmis.startup, clmis.db, clmis.login,
                     clmis.modules, clmis.update, clmis.delegation, clmis.personal, clmis.pending
                     (e.g. "clmis.update.debug=true")
  DISPLAY            the X display, as for every X program: where it is set the launcher runs on X11, on a
                     Wayland desktop through XWayland (see /usr/share/doc/clmis/docs/deployment.md,
                     "Wayland desktops")
  WAYLAND_DISPLAY    the Wayland display, named in the log beside DISPLAY (where DISPLAY is set the launcher takes
                     X11 all the same)
  XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP
                     the kind of session and the desktop, named in the support report
  QT_QPA_PLATFORM    Qt's platform, when another one is wanted (e.g. "wayland"); unset, the launcher sets "xcb"
                     where DISPLAY is set, and the module programs it starts inherit it
)";

// Matches only when an argument is exactly equal to wanted, and its position does not matter.
// Forms such as "--version=1" or "--versions" therefore never match, and neither do options fused
// together.
bool hasArgument(int argc, char** argv, const char* wanted)
{
    // Starts at 1 so that the program's own name in argv[0] is never taken for an option. With
    // argc of 1 the loop does not run.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

} // namespace

// The tests run in a fixed order, and each one ends main, so the first match wins: --version, then
// --help or -h, then --support-report, then --check-start-up. For example, "clmis --help
// --version" prints only the version. Arguments that none of the tests name reach runProgram
// untouched.
int main(int argc, char* argv[])
{
    // Answered before anything starts: they need neither a display nor a program directory.
    if (hasArgument(argc, argv, "--version")) {
        // Prints a line such as "clmis <version> (commit <commit>)" on standard output, with both
        // values taken from the build.
        std::printf("clmis %s (commit %s)\n", startup::buildVersion(), startup::buildCommit());
        return 0;
    }
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        // Uses fputs rather than printf, so the text is written as it stands and nothing in it is
        // read as a format directive.
        std::fputs(kHelp, stdout);
        return 0;
    }
    // No window, no display, no lock: the help desk's report runs beside the user's launcher and ends by itself.
    if (hasArgument(argc, argv, "--support-report"))
        return shell::runSupportReport(argc, argv);
    // Worked out once and copied into the lambda below. The lambda can therefore run after this
    // line without looking at argv again.
    const bool checkStartUp = hasArgument(argc, argv, "--check-start-up");
    // runProgram's return value becomes the exit status. The lambda is handed the window before
    // the run starts, which is the only place where a check can hook into it.
    return shell::runProgram(
        argc, argv,
        [checkStartUp](shell::MainWindow& window) {
            // An ordinary launcher start adds no connection, so its window behaves exactly as
            // without this callback.
            if (!checkStartUp)
                return;
            // The window is the context object, so the connection goes away together with the
            // window. Only the startUpFinished signal triggers the message, which is the point the
            // help text calls waiting for a login.
            QObject::connect(&window, &shell::MainWindow::startUpFinished, &window, [] {
                std::fputs("startup done\n", stderr);
                // Makes the running event loop return 0. This is the exit status --check-start-up
                // promises on success.
                QApplication::exit(0);
            });
        },
        // A check ends by itself and must run its start-up even beside the user's launcher.
        checkStartUp ? shell::RunKind::StartUpCheck : shell::RunKind::Launcher);
}
