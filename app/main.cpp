#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"澄岚MIS"_s);
    chooseFont();

    // The program directory holds the settings file and the module programs; the demo and the tests may move it.
    const QString programDir =
        QDir::cleanPath(qEnvironmentVariable("CLMIS_PROGRAM_DIR", QApplication::applicationDirPath()));

    platform::WidgetMessageBox messages;
    platform::PosixProcesses processes;
    shell::MainWindow window({messages, processes, programDir, [](int exitCode) {
                                  QApplication::exit(exitCode);
                              }});
    messages.setParent(&window);

    const QString screenshot = qEnvironmentVariable("CLMIS_SCREENSHOT");
    const bool exitAfterStartUp = qEnvironmentVariableIsSet("CLMIS_EXIT_AFTER_STARTUP");
    if (!screenshot.isEmpty() || exitAfterStartUp) {
        QObject::connect(&window, &shell::MainWindow::startUpFinished, &window, [&window, screenshot] {
            if (!screenshot.isEmpty()) {
                // Give the window one more turn of the event loop to paint before it is captured.
                QTimer::singleShot(200, &window, [&window, screenshot] {
                    const bool saved = window.grab().save(screenshot);
                    std::fprintf(stderr, "%s %s\n",
                                 saved ? "screenshot" : "screenshot failed:", qPrintable(screenshot));
                    QApplication::exit(saved ? 0 : 1);
                });
                return;
            }
            std::fprintf(stderr, "startup done rss_kb=%s\n", qPrintable(residentKilobytes()));
            QApplication::exit(0);
        });
    }

    window.show();
    return QApplication::exec();
}
