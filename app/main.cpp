// clmis: the launcher.
//
//   clmis [--check-start-up]
//
// --check-start-up  for an administrator checking an installation: runs the start-up (settings file, database,
//                   version check) as every start does, prints "startup done" on standard error once the window
//                   waits for a login, and ends with 0. A start-up that fails shows its message and ends with a
//                   non-zero status, as it always does.
// Other arguments are ignored.
#include "shell/MainWindow.h"
#include "shell/Program.h"

#include <QApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    return shell::runProgram(argc, argv, [](shell::MainWindow& window) {
        if (!QCoreApplication::arguments().contains(u"--check-start-up"_s))
            return;
        QObject::connect(&window, &shell::MainWindow::startUpFinished, &window, [] {
            std::fputs("startup done\n", stderr);
            QApplication::exit(0);
        });
    });
}
