// clmis-driver: the launcher driven by the demo, the screenshots and the start-up benchmark. It starts exactly as
// the launcher does (shell::runProgram) and then follows these variables, which the installed launcher does not read:
//
//   CLMIS_DEMO_LOGIN          ‹工号›/‹password›: once the start-up is done, typed into the login column and logged in
//   CLMIS_DEMO_MENU           1 to 3, with CLMIS_DEMO_LOGIN: that entry of the menu bar clicked after the login
//   CLMIS_SCREENSHOT          a PNG path: the window saved there once the above is done, "screenshot ‹path›" (or
//                             "screenshot failed: ‹path›" and exit code 1) on standard error, then the end
//   CLMIS_EXIT_AFTER_STARTUP  set: ends once the start-up is done (and the demo login, when given) and prints
//                             "startup done rss_kb=‹n›" on standard error; "frame": once the first frame is painted
//                             as well
//
// Not installed and not in the package: a production binary reads no password from its environment.
//
// Like the launcher it is the one launcher of its user and display, so that the benchmark measures that part of the
// start too: beside a running launcher it hands over and ends. The scripts run it under run_headless, which gives
// each run a display and a runtime directory of its own.
#include "platform/widgets/FirstFrame.h"
#include "shell/MainWindow.h"
#include "shell/Program.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString residentKilobytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return QString::fromLatin1(line.mid(6).trimmed().split(' ').value(0));
    }
    return {};
}

void followDemoVariables(shell::MainWindow& window)
{
    const QString demoLogin = qEnvironmentVariable("CLMIS_DEMO_LOGIN");
    const int demoMenu = qEnvironmentVariableIntValue("CLMIS_DEMO_MENU");
    const QString screenshot = qEnvironmentVariable("CLMIS_SCREENSHOT");
    const bool exitAfterStartUp = qEnvironmentVariableIsSet("CLMIS_EXIT_AFTER_STARTUP");
    const bool waitForFirstFrame = qEnvironmentVariable("CLMIS_EXIT_AFTER_STARTUP") == u"frame";
    if (demoLogin.isEmpty() && screenshot.isEmpty() && !exitAfterStartUp)
        return;

    const auto afterStartUp = [&window, demoLogin, demoMenu, screenshot, exitAfterStartUp] {
        if (const qsizetype slash = demoLogin.indexOf(u'/'); slash > 0) {
            window.ui().numberBox->setText(demoLogin.left(slash));
            window.ui().passwordBox->setText(demoLogin.mid(slash + 1));
            window.logInOrOut();
            if (demoMenu > 0 && demoMenu < 4)
                window.openMenuEntry(shell::MenuEntry(demoMenu));
        }
        if (!screenshot.isEmpty()) {
            // Give the window one more turn of the event loop to paint before it is captured.
            QTimer::singleShot(200, &window, [&window, screenshot] {
                const bool saved = window.grab().save(screenshot);
                std::fprintf(stderr, "%s %s\n", saved ? "screenshot" : "screenshot failed:", qPrintable(screenshot));
                QApplication::exit(saved ? 0 : 1);
            });
        } else if (exitAfterStartUp) {
            std::fprintf(stderr, "startup done rss_kb=%s\n", qPrintable(residentKilobytes()));
            QApplication::exit(0);
        }
    };
    if (waitForFirstFrame) {
        // Once the start-up is done and the first frame is painted, which may come in either order.
        auto waiting = std::make_shared<int>(2);
        const auto oneDone = [waiting, afterStartUp] {
            if (--*waiting == 0)
                afterStartUp();
        };
        QObject::connect(&window, &shell::MainWindow::startUpFinished, &window, oneDone);
        new platform::FirstFrameWatch(&window, oneDone);
    } else {
        QObject::connect(&window, &shell::MainWindow::startUpFinished, &window, afterStartUp);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // It takes no arguments: whatever is given (--help among them) gets the usage, before anything starts.
    if (argc > 1) {
        std::fputs("用法：CLMIS_DEMO_LOGIN=工号/密码 [CLMIS_DEMO_MENU=1..3] [CLMIS_SCREENSHOT=图片.png]\n"
                   "      [CLMIS_EXIT_AFTER_STARTUP=1|frame] CLMIS_PROGRAM_DIR=程序目录 clmis-driver\n"
                   "clmis-driver 是演示、截图和启动基准测试所用的启动程序，不带参数，只读上面的环境变量。\n",
                   stderr);
        return 2;
    }
    return shell::runProgram(argc, argv, followDemoVariables);
}
