// The cheapest Qt Widgets start-up there is: one frameless window of the launcher's size, shown once.
// bench/startup runs it beside the launcher; the difference is what the launcher's own start-up costs.
// With --text the window also shows one line of Chinese text in the launcher's font, so that the comparison can
// leave out what any window with Chinese text pays (the font configuration, a CJK font file, its glyphs).
// It reports and ends as soon as the event loop has processed the show, the point at which the launcher's start-up
// is done; with --frame, once its first frame is painted, as the launcher does with CLMIS_EXIT_AFTER_STARTUP=frame.

#include "platform/widgets/FirstFrame.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// VmRSS of this process in kB, or -1 when /proc cannot tell.
long long residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // readAll, not atEnd/readLine: /proc files report a size of 0.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:\t   12345 kB"
            const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
            bool ok = false;
            const long long kb = fields.value(0).toLongLong(&ok);
            return ok ? kb : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(u"bench-bare-window"_s);
    window.resize(911, 568);
    if (app.arguments().contains(u"--text"_s)) {
        QFont font = QApplication::font();
        font.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
        font.setPointSizeF(9);
        QApplication::setFont(font);
        auto* label = new QLabel(u"欢迎使用澄岚MIS，请在左侧输入编号或昵称和登录密码"_s, &window);
        label->move(300, 300);
    }
    const auto report = [&app] {
        const long long kb = residentKb();
        if (kb < 0) {
            std::fputs("bench-bare-window: VmRSS not found in /proc/self/status\n", stderr);
            app.exit(1);
            return;
        }
        std::fprintf(stderr, "rss_kb=%lld\n", kb);
        app.exit(0);
    };
    if (app.arguments().contains(u"--frame"_s))
        new platform::FirstFrameWatch(&window, report);
    else
        QTimer::singleShot(0, &app, report); // runs once the event loop has processed the show
    window.show();
    return app.exec();
}
