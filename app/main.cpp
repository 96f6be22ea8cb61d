#include "platform/Http.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "platform/widgets/FirstFrame.h"
#include "platform/widgets/WidgetMessageBox.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The window's font: 微软雅黑 where it is installed, else the CJK font that the set-up installs. Naming the
// families lets Qt pick the first one present without enumerating every installed font at start-up.
void chooseFont()
{
    QFont font = QApplication::font();
    font.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
    font.setPointSizeF(9);
    QApplication::setFont(font);
}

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

} // namespace

int main(int argc, char* argv[])
{
    // Before anything holds a password: the typed ones and the database login of the settings file.
    QString protectionError;
    if (!platform::protectProcessMemory(&protectionError))
        std::fprintf(stderr, "cannot keep the process out of core files and tracers: %s\n",
                     qPrintable(protectionError));

    // Reading the font configuration takes several milliseconds; it is read on a second core while Qt starts, so
    // that the first text the window lays out finds it ready. fontconfig allows this: two threads that set it up
    // at once each build a configuration and the first one finished is kept.
    std::thread fontConfiguration([] { FcInit(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"澄岚MIS"_s);
    chooseFont();

    // The program directory holds the settings file and the module programs; the demo and the tests may move it.
    const QString programDir =
        QDir::cleanPath(qEnvironmentVariable("CLMIS_PROGRAM_DIR", QApplication::applicationDirPath()));

    platform::WidgetMessageBox messages;
    platform::PosixProcesses processes;
    platform::X11WindowFinder windows;
    platform::HttpClient http;
    shell::MainWindow window({messages, processes, windows, http, programDir, [](int exitCode) {
                                  QApplication::exit(exitCode);
                              }});
    messages.setParent(&window);
    fontConfiguration.join();

    // For the demo and the benchmarks: a login typed in ("number/password"), a menu entry clicked after it
    // (its number), a screenshot, or just the start-up.
    const QString demoLogin = qEnvironmentVariable("CLMIS_DEMO_LOGIN");
    const int demoMenu = qEnvironmentVariableIntValue("CLMIS_DEMO_MENU");
    const QString screenshot = qEnvironmentVariable("CLMIS_SCREENSHOT");
    const bool exitAfterStartUp = qEnvironmentVariableIsSet("CLMIS_EXIT_AFTER_STARTUP");
    // CLMIS_EXIT_AFTER_STARTUP=frame waits for the first painted frame as well.
    const bool waitForFirstFrame = qEnvironmentVariable("CLMIS_EXIT_AFTER_STARTUP") == u"frame";
    if (!demoLogin.isEmpty() || !screenshot.isEmpty() || exitAfterStartUp) {
        const auto afterStartUp = [&window, demoLogin, demoMenu, screenshot, exitAfterStartUp] {
            if (const qsizetype slash = demoLogin.indexOf(u'/'); slash > 0) {
                window.ui().Text2[0]->setText(demoLogin.left(slash));
                window.ui().Text2[1]->setText(demoLogin.mid(slash + 1));
                window.Label4_Click(0);
                if (demoMenu > 0 && demoMenu < 4)
                    window.Label1_Click(demoMenu);
            }
            if (!screenshot.isEmpty()) {
                // Give the window one more turn of the event loop to paint before it is captured.
                QTimer::singleShot(200, &window, [&window, screenshot] {
                    const bool saved = window.grab().save(screenshot);
                    std::fprintf(stderr, "%s %s\n",
                                 saved ? "screenshot" : "screenshot failed:", qPrintable(screenshot));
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

    window.show();
    const int exitCode = QApplication::exec();
    // "关闭系统" and "退出" have asked the module programs to end: what does not end within its grace period is killed
    // before the launcher goes. The window is no longer needed meanwhile.
    window.hide();
    QCoreApplication::processEvents();
    processes.finishEnding();
    return exitCode;
}
