// clmis-update-server: serves the program files of a folder over HTTP on 127.0.0.1, for the demo and by hand.
//
//   clmis-update-server --root DIR [--port N]
//
// Prints "listening on http://127.0.0.1:N" once it accepts requests, one line per request on standard error, and
// serves until SIGTERM or SIGINT. --help, -h and a wrong command line write the usage on standard error and end with
// exit code 2.
#include "UpdateServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

int usage(const QString& problem)
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "clmis-update-server：%s\n", problem.toUtf8().constData());
    std::fputs("用法：clmis-update-server --root 目录 [--port 端口]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);

    QString root;
    quint16 port = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--help"_s || arg == u"-h"_s)
            return usage({});
        if ((arg == u"--root"_s || arg == u"--port"_s) && i + 1 >= args.size())
            return usage(arg + u" 后缺少值"_s);
        if (arg == u"--root"_s) {
            root = args.at(++i);
        } else if (arg == u"--port"_s) {
            bool ok = false;
            const uint value = args.at(++i).toUInt(&ok);
            if (!ok || value > 65535)
                return usage(u"端口号无效："_s + args.at(i));
            port = quint16(value);
        } else {
            return usage(u"未知参数："_s + arg);
        }
    }
    if (root.isEmpty())
        return usage(u"缺少 --root"_s);
    if (!QFileInfo(root).isDir())
        return usage(u"找不到目录："_s + root);

    // SIGTERM and SIGINT end the event loop through a pipe, so the server closes its sockets before it exits.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("clmis-update-server: pipe");
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    UpdateServer server;
    server.setRoot(root);
    server.setRequestLog([](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    });
    QString error;
    if (!server.listen(port, &error)) {
        std::fprintf(stderr, "clmis-update-server：%s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("listening on %s\n", server.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
