#include "Program.h"

#include "MainWindow.h"
#include "platform/DisplayPlatform.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Processes.h"
#include "platform/ProgramIdentity.h"
#include "platform/SingleInstance.h"
#include "platform/WindowFinder.h"
#include "platform/widgets/WidgetMessageBox.h"
#include "startup/BuildInfo.h"
#include "startup/SupportReport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace shell {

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

// Whether another launcher of this user and display runs: then it comes to the front and this run is to end, with
// the returned exit code.
std::optional<int> handOver(platform::SingleInstance& instance)
{
    using Role = platform::SingleInstance::Role;
    switch (instance.start()) {
    case Role::Primary:
        qCDebug(lcStartup).noquote() << "the launcher of this user and display, lock" << instance.lockFilePath();
        return std::nullopt;
    case Role::HandedOver:
        qCInfo(lcStartup).noquote() << "a launcher runs already for this user and display, pid" << instance.holderPid()
                                    << "- its window is brought to the front and this start ends";
        std::fprintf(stderr, "clmis runs already on this display (pid %lld): its window is brought to the front\n",
                     instance.holderPid());
        return 0;
    case Role::NoAnswer:
        qCWarning(lcStartup).noquote() << "a launcher runs already for this user and display, pid"
                                       << instance.holderPid() << "- but it did not answer; this start ends";
        std::fprintf(stderr, "clmis runs already on this display (pid %lld) but does not answer\n",
                     instance.holderPid());
        return 1;
    case Role::Unavailable:
        // Never a reason not to start: at worst the user has two launchers.
        qCWarning(lcStartup).noquote() << "cannot make sure of one launcher per display:" << instance.errorString();
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether anyone can see a window: not on the platforms that draw into memory or nowhere.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

int runSupportReport(int argc, char** argv)
{
    // It holds the database login's password from the settings file, as the launcher does.
    QString protectionError;
    const bool protectedMemory = platform::protectProcessMemory(&protectionError);
    // No Qt platform at all: the report needs no display, and tells of the one there is without opening it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"澄岚MIS"_s);
    platform::setProgramIdentity(u"clmis"_s, QLatin1StringView(startup::buildVersion()));
    const QString programDir =
        QDir::cleanPath(qEnvironmentVariable("CLMIS_PROGRAM_DIR", QCoreApplication::applicationDirPath()));
    if (!protectedMemory)
        qCWarning(lcStartup).noquote() << "cannot keep the process out of core files and tracers:" << protectionError;

    platform::HttpClient http;
    startup::SupportReport report(
        {programDir, http,
         qEnvironmentVariableIsEmpty("DISPLAY") ? std::nullopt : std::optional<bool>(platform::x11DisplayAnswers())});
    const bool passed = report.run([](const QString& part) {
        std::fputs(part.toUtf8().constData(), stdout);
        std::fflush(stdout);
    });
    return passed ? 0 : 1;
}

void bringToFront(QWidget& window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    // Qt asks through _NET_ACTIVE_WINDOW, which weston's window manager for XWayland ignores: it maps it anew.
    if (QGuiApplication::platformName() == u"xcb" && platform::x11ActivatesOnlyWhenMapped())
        platform::remapX11Window(quint32(window.winId()));
}

int runProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow, RunKind kind)
{
    // Before anything holds a password: the typed ones and the database login of the settings file.
    QString protectionError;
    const bool protectedMemory = platform::protectProcessMemory(&protectionError);

    // X11 wherever there is an X display, on a Wayland desktop through XWayland: set in the environment before Qt
    // picks its platform, and before the thread below reads the environment too.
    const QByteArray chosenPlatform = platform::chooseDisplayPlatform();

    // Reading the font configuration takes several milliseconds; it is read on a second core while Qt starts, so
    // that the first text the window lays out finds it ready. fontconfig allows this: two threads that set it up
    // at once each build a configuration and the first one finished is kept.
    std::thread fontConfiguration([] { FcInit(); });
    // QApplication keeps a reference to argc: this parameter outlives it.
    QApplication app(argc, argv);
    // The log first, so that it holds all of the start: where to look when a member of staff calls.
    platform::LogOptions logOptions;
    logOptions.warningsOnStandardError = kind == RunKind::StartUpCheck;
    platform::installLog(logOptions);
    if (!protectedMemory)
        qCWarning(lcStartup).noquote() << "cannot keep the process out of core files and tracers:" << protectionError;
    QApplication::setApplicationName(u"澄岚MIS"_s);
    platform::setProgramIdentity(u"clmis"_s, QLatin1StringView(startup::buildVersion()));
    chooseFont();

    // The program directory holds the settings file and the module programs; the demo and the tests may move it.
    const QString programDir =
        QDir::cleanPath(qEnvironmentVariable("CLMIS_PROGRAM_DIR", QApplication::applicationDirPath()));
    qCInfo(lcStartup).noquote() << u"clmis %1 (commit %2) starts, pid %3 - program directory %4"_s.arg(
        QLatin1StringView(startup::buildVersion()), QLatin1StringView(startup::buildCommit()),
        QString::number(QCoreApplication::applicationPid()), programDir);
    qCInfo(lcStartup).noquote() << "display platform"
                                << platform::describeDisplayPlatform(QGuiApplication::platformName(), chosenPlatform);

    platform::SingleInstance instance;
    if (kind == RunKind::Launcher) {
        if (const std::optional<int> exitCode = handOver(instance)) {
            fontConfiguration.join();
            return *exitCode;
        }
    }

    platform::WidgetMessageBox shownMessages;
    platform::LoggedMessageBox checkMessages(hasDisplay() ? &shownMessages : nullptr);
    platform::MessageBox& messages =
        kind == RunKind::StartUpCheck ? static_cast<platform::MessageBox&>(checkMessages) : shownMessages;
    platform::PosixProcesses processes;
    platform::X11WindowFinder windows;
    platform::HttpClient http;
    MainWindow window({messages, processes, windows, http, programDir, [](int exitCode) {
                           QApplication::exit(exitCode);
                       }});
    shownMessages.setParent(&window);
    fontConfiguration.join();

    QObject::connect(&instance, &platform::SingleInstance::activationRequested, &window, [&window] {
        qCInfo(lcStartup) << "another start asked for the window: brought to the front";
        bringToFront(window);
    });

    if (beforeShow)
        beforeShow(window);
    window.show();
    const int exitCode = QApplication::exec();
    // The window goes: a start from now on is the next launcher of the session, not one handed over to this.
    instance.release();
    // "关闭系统" and "退出" have asked the module programs to end: what does not end within its grace period is killed
    // before the launcher goes. The window is no longer needed meanwhile.
    window.hide();
    QCoreApplication::processEvents();
    processes.finishEnding();
    qCInfo(lcStartup) << "clmis ends, exit code" << exitCode;
    return exitCode;
}

} // namespace shell
