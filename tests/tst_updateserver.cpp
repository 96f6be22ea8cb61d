// The update server the tests and the demo fetch program files from, fetched as the launcher fetches them.
#include "UpdateServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Each field starts at a value a finished reply would not give. Only the timeout path returns
// contentLength -1. A reply with no Content-Length header reads back as 0.
struct Fetch {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;
    qint64 contentLength = -1;
    QByteArray body;
};

// GETs url and waits for the whole answer; guardMs only keeps a broken server from hanging the test.
Fetch fetch(QNetworkAccessManager& network, const QUrl& url, int transferTimeoutMs = 0, int guardMs = 60000)
{
    QNetworkRequest request(url);
    // Zero leaves Qt's own transfer timeout in place. silentServerNeverAnswers passes 500, so the
    // reply fails on its own long before the guard ends the loop.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = network.get(request);
    Fetch result;
    // Chunks are collected as they arrive. The reply is the context, so the lambda goes with it,
    // and the reply is deleted before result leaves scope.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&result, reply] { result.body += reply->readAll(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a guard that has not fired yet cannot reach a destroyed
    // loop.
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    // A reply that has already finished will not signal again, and the loop would then wait out
    // the whole guard.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished here means the guard ended the loop: the reply is aborted and the fetch
    // counts as a timeout, keeping whatever body came in.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QNetworkReply::TimeoutError;
        delete reply;
        return result;
    }
    // Picks up bytes that arrived after the last readyRead that was handled.
    if (reply->isOpen())
        result.body += reply->readAll();
    result.error = reply->error();
    // Stays 0 when no HTTP answer came, for example after a connection error.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    delete reply;
    return result;
}

// Sends a request head as it is, for request paths an HTTP client would clean up, and returns the status line.
QByteArray rawStatusLine(quint16 port, const QByteArray& requestHead)
{
    // No event loop runs until exec, so the head is written on connected and the status line only
    // comes back once the server closes the connection or 30 seconds pass.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    QEventLoop loop;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(requestHead); });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    received += socket.readAll();
    return received.left(received.indexOf("\r\n"));
}

// Deterministic content: the same size and seed always give the same bytes, so pattern(1000, 1) in
// rootFiles_data equals the m_small written to the root.
QByteArray pattern(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// Creates missing parent folders, and is true only when every byte was written; empty content
// writes 0 of 0 bytes and still creates the file.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The files under m_root are written once for all tests. Each test gets its own server from init,
// listening on a free port, and cleanup destroys it, so serve, setStatus, closeEarly and setSilent
// never carry over to the next test. Files a test adds to the root do stay.
class UpdateServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rootFiles_data();
    void rootFiles();
    void refusedRequests_data();
    void refusedRequests();
    void servedBodiesInOrderThenRepeated();
    void logNamesTheClient_data();
    void logNamesTheClient();
    void statusReplacesTheContent();
    void closeEarly_data();
    void closeEarly();
    void largeFilesStreamWhole();
    void silentServerNeverAnswers();
    void toolServesItsRootUntilTerminated();

private:
    // Plain string concatenation: path must start with "/", because baseUrl has no trailing slash.
    QUrl url(const QString& path) const { return QUrl(m_server->baseUrl() + path); }

    QTemporaryDir m_dir;
    QString m_root;
    QByteArray m_small;
    // Recreated before each test and reset after it.
    std::unique_ptr<UpdateServer> m_server;
    // One manager for all tests; fetch deletes each reply it makes.
    QNetworkAccessManager m_network;
};

void UpdateServerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = m_dir.filePath(u"root"_s);
    m_small = pattern(1000, 1);
    // The same bytes as m_small, so later tests can compare bodies with m_small.
    QVERIFY(writeFile(m_root + u"/xcgl_v2.exe"_s, m_small));
    // A folder with a Chinese name and a file name with a space and "#", all of which must be
    // percent-decoded on the server.
    QVERIFY(writeFile(m_root + u"/发布/预算 管理#1.exe"_s, "budget"));
    QVERIFY(writeFile(m_root + u"/empty.exe"_s, {}));
    // Beside the root, so that a path that climbs out of it would find it.
    QVERIFY(writeFile(m_dir.filePath(u"outside.txt"_s), "outside"));
    // A link inside the root that points out of it; refusedRequests expects 404 for it, not the
    // outside file.
    QVERIFY(QFile::link(m_dir.filePath(u"outside.txt"_s), m_root + u"/link.txt"_s));
}

void UpdateServerTest::init()
{
    m_server = std::make_unique<UpdateServer>();
    m_server->setRoot(m_root);
    QString error;
    // Port 0 lets the system choose a free port, which port() then reports.
    QVERIFY2(m_server->listen(0, &error), qPrintable(error));
    QVERIFY(m_server->port() != 0);
    QCOMPARE(m_server->baseUrl(), u"http://127.0.0.1:%1"_s.arg(m_server->port()));
}

void UpdateServerTest::cleanup()
{
    m_server.reset();
}

void UpdateServerTest::rootFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("file") << u"/xcgl_v2.exe"_s << pattern(1000, 1);
    // QUrl percent-encodes the Chinese name, the space and the "#"; the server must decode them.
    QTest::newRow("encoded path") << u"/%E5%8F%91%E5%B8%83/%E9%A2%84%E7%AE%97%20%E7%AE%A1%E7%90%86%231.exe"_s
                                  << QByteArray("budget");
    QTest::newRow("query ignored") << u"/xcgl_v2.exe?v=2"_s << pattern(1000, 1);
    QTest::newRow("empty file") << u"/empty.exe"_s << QByteArray();
}

void UpdateServerTest::rootFiles()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);

    // fromEncoded sends the percent-encoded path exactly as written in the data row.
    const Fetch got = fetch(m_network, QUrl::fromEncoded(m_server->baseUrl().toLatin1() + path.toLatin1()));
    QCOMPARE(got.error, QNetworkReply::NoError);
    QCOMPARE(got.status, 200);
    // The announced length must match too: 0 for the empty file.
    QCOMPARE(got.contentLength, qint64(content.size()));
    QCOMPARE(got.body, content);
}

void UpdateServerTest::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    // Every way out of the root, or to something that is not a file, gets the same 404, whatever
    // the reason.
    const QByteArray notFound = "HTTP/1.1 404 Not Found";
    QTest::newRow("missing") << QByteArray("GET /missing.exe HTTP/1.1\r\nHost: x\r\n\r\n") << notFound;
    QTest::newRow("folder") << QByteArray("GET /%E5%8F%91%E5%B8%83 HTTP/1.1\r\n\r\n") << notFound;
    QTest::newRow("root itself") << QByteArray("GET / HTTP/1.1\r\n\r\n") << notFound;
    // Sent over a raw socket because an HTTP client would remove the ".." before sending.
    QTest::newRow("..") << QByteArray("GET /../outside.txt HTTP/1.1\r\n\r\n") << notFound;
    QTest::newRow(".. below a folder") << QByteArray("GET /%E5%8F%91%E5%B8%83/../../outside.txt HTTP/1.1\r\n\r\n")
                                       << notFound;
    // The escaped "/" and dots are refused after decoding as well.
    QTest::newRow("encoded ..") << QByteArray("GET /%2E%2E%2Foutside.txt HTTP/1.1\r\n\r\n") << notFound;
    QTest::newRow("link out of the root") << QByteArray("GET /link.txt HTTP/1.1\r\n\r\n") << notFound;
    QTest::newRow("not GET") << QByteArray("POST /xcgl_v2.exe HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                             << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
}

void UpdateServerTest::refusedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);

    QCOMPARE(rawStatusLine(m_server->port(), request), statusLine);
}

// Each line of the log ends with the client's User-Agent, quoted: printable ASCII only, so that a client cannot
// write lines or terminal controls of its own into the log.
void UpdateServerTest::logNamesTheClient_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("logged");
    QTest::newRow("the launcher") << QByteArray("User-Agent: clmis/0.1.277\r\n") << u"\"clmis/0.1.277\""_s;
    QTest::newRow("none") << QByteArray() << u"\"-\""_s;
    // Header names are matched without regard to case. The quote, the escape byte and the
    // non-ASCII byte each become "?", while the printable "[2J" stays.
    QTest::newRow("quotes and controls") << QByteArray("user-agent: a\"b\x1b[2Jc\xe4\r\n") << u"\"a?b?[2Jc?\""_s;
}

void UpdateServerTest::logNamesTheClient()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, logged);
    QStringList lines;
    m_server->setRequestLog([&lines](const QString& line) { lines << line; });
    // A body of four bytes, which is the 4 in the log line.
    m_server->serve(u"xcgl_v2.exe"_s, {"body"});
    QCOMPARE(rawStatusLine(m_server->port(), "GET /xcgl_v2.exe HTTP/1.1\r\nHost: x\r\n" + header + "\r\n"),
             QByteArray("HTTP/1.1 200 OK"));
    // Exactly one line per request: method, path, status, body size, then the quoted agent.
    QCOMPARE(lines, QStringList{u"GET /xcgl_v2.exe 200 4 "_s + logged});
}

void UpdateServerTest::servedBodiesInOrderThenRepeated()
{
    // In-memory bodies come before a root file of the same name; the path may be given without "/".
    m_server->serve(u"xcgl_v2.exe"_s, {"first", "second", "last"});
    QList<QByteArray> bodies;
    for (int i = 0; i < 5; ++i) {
        const Fetch got = fetch(m_network, url(u"/xcgl_v2.exe"_s));
        QCOMPARE(got.error, QNetworkReply::NoError);
        bodies.append(got.body);
    }
    // Once the list is used up, its last body is repeated.
    QCOMPARE(bodies, QList<QByteArray>({"first", "second", "last", "last", "last"}));
    QCOMPARE(m_server->requests(u"/xcgl_v2.exe"_s), 5);
    // Counts are kept per path, whether or not it is written with a leading "/".
    QCOMPARE(m_server->requests(u"xcgl_v2.exe"_s), 5);
    QCOMPARE(m_server->requests(u"/other.exe"_s), 0);

    // serve() again starts over; an empty list gives the path back to the root.
    m_server->serve(u"/xcgl_v2.exe"_s, {"again"});
    QCOMPARE(fetch(m_network, url(u"/xcgl_v2.exe"_s)).body, QByteArray("again"));
    m_server->serve(u"/xcgl_v2.exe"_s, {});
    QCOMPARE(fetch(m_network, url(u"/xcgl_v2.exe"_s)).body, m_small);
    // Five requests plus two more: serve() starts the bodies over but not the count.
    QCOMPARE(m_server->requests(u"/xcgl_v2.exe"_s), 7);
}

void UpdateServerTest::statusReplacesTheContent()
{
    // The status is answered instead of the file; Qt turns a 500 into InternalServerError.
    m_server->setStatus(u"/xcgl_v2.exe"_s, 500);
    Fetch got = fetch(m_network, url(u"/xcgl_v2.exe"_s));
    QCOMPARE(got.status, 500);
    QCOMPARE(got.error, QNetworkReply::InternalServerError);

    // Zero clears the status, and the root file is served again.
    m_server->setStatus(u"/xcgl_v2.exe"_s, 0);
    got = fetch(m_network, url(u"/xcgl_v2.exe"_s));
    QCOMPARE(got.error, QNetworkReply::NoError);
    QCOMPARE(got.body, m_small);
    QCOMPARE(m_server->requests(u"/xcgl_v2.exe"_s), 2);
}

void UpdateServerTest::closeEarly_data()
{
    QTest::addColumn<QByteArray>("served"); // empty: the root file
    QTest::addColumn<qint64>("afterBytes");

    QTest::newRow("root file, part-way") << QByteArray() << qint64(300);
    QTest::newRow("root file, before the body") << QByteArray() << qint64(0);
    QTest::newRow("served body, one byte short") << QByteArray("0123456789") << qint64(9);
    // Larger than m_small, so closeEarly writes an 8 MiB file of its own and breaks off 3 MiB and
    // 17 bytes into it.
    QTest::newRow("large root file") << QByteArray() << qint64(3 * 1024 * 1024 + 17);
}

void UpdateServerTest::closeEarly()
{
    QFETCH(QByteArray, served);
    QFETCH(qint64, afterBytes);

    QByteArray whole = served.isEmpty() ? m_small : served;
    QString path = u"/xcgl_v2.exe"_s;
    // Only root-file rows cut beyond m_small's 1000 bytes need a larger file; the 300 and 0 rows
    // use m_small.
    if (afterBytes > m_small.size() && served.isEmpty()) {
        whole = pattern(8 * 1024 * 1024, 3);
        path = u"/big-close.exe"_s;
        QVERIFY(writeFile(m_root + path, whole));
    }
    if (!served.isEmpty())
        m_server->serve(path, {served});
    // The limit applies to an in-memory body as well as to a root file.
    m_server->closeEarly(path, afterBytes);

    const Fetch got = fetch(m_network, url(path));
    // Qt reports the broken-off body as an error most of the time; what the downloads rely on is only that the
    // body stops short of the announced length.
    QCOMPARE(got.contentLength, qint64(whole.size()));
    QCOMPARE(qint64(got.body.size()), afterBytes);
    QCOMPARE(got.body, whole.left(afterBytes));

    // A negative count serves the path whole again.
    m_server->closeEarly(path, -1);
    const Fetch again = fetch(m_network, url(path));
    QCOMPARE(again.error, QNetworkReply::NoError);
    QCOMPARE(again.body, whole);
}

void UpdateServerTest::largeFilesStreamWhole()
{
    // Bodies are compared by SHA-256 and running sizes, so the test does not need to keep two 20
    // MiB copies.
    const QByteArray content = pattern(20 * 1024 * 1024, 2);
    QVERIFY(writeFile(m_root + u"/big.exe"_s, content));
    const QByteArray expected = QCryptographicHash::hash(content, QCryptographicHash::Sha256);

    // Two downloads at once, so that each connection keeps its own place in the file.
    QList<QNetworkReply*> replies{m_network.get(QNetworkRequest(url(u"/big.exe"_s))),
                                  m_network.get(QNetworkRequest(url(u"/big.exe"_s)))};
    QList<QCryptographicHash*> hashes;
    // The lambdas hold references into sizes, which stays valid because the list is never resized
    // after this line.
    QList<qint64> sizes(replies.size(), 0);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        hashes.append(new QCryptographicHash(QCryptographicHash::Sha256));
        QNetworkReply* reply = replies.at(i);
        // The reply is the context, so this connection ends when the reply is deleted below.
        connect(reply, &QNetworkReply::readyRead, reply, [reply, hash = hashes.at(i), &size = sizes[i]] {
            const QByteArray chunk = reply->readAll();
            size += chunk.size();
            hash->addData(chunk);
        });
    }
    // QTRY keeps the event loop running, which delivers readyRead for both replies.
    QTRY_VERIFY_WITH_TIMEOUT(replies.at(0)->isFinished() && replies.at(1)->isFinished(), 120000);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        // The last bytes may arrive without a readyRead being handled.
        const QByteArray rest = replies.at(i)->readAll();
        sizes[i] += rest.size();
        hashes.at(i)->addData(rest);
        QCOMPARE(replies.at(i)->error(), QNetworkReply::NoError);
        QCOMPARE(sizes.at(i), qint64(content.size()));
        QCOMPARE(hashes.at(i)->result(), expected);
        delete replies.at(i);
        delete hashes.at(i);
    }
}

void UpdateServerTest::silentServerNeverAnswers()
{
    m_server->setSilent(true);
    // A 500 ms transfer timeout: the silent server keeps the connection open, so only this timeout
    // ends the reply.
    const Fetch got = fetch(m_network, url(u"/xcgl_v2.exe"_s), 500);
    QVERIFY(got.error != QNetworkReply::NoError);
    QVERIFY(got.body.isEmpty());
    QCOMPARE(m_server->requests(u"/xcgl_v2.exe"_s), 1); // the request was read, only never answered

    m_server->setSilent(false);
    // Turning silence off answers the next request normally.
    QCOMPARE(fetch(m_network, url(u"/xcgl_v2.exe"_s)).body, m_small);
}

void UpdateServerTest::toolServesItsRootUntilTerminated()
{
    QProcess tool;
    tool.start(QStringLiteral(CLMIS_UPDATE_SERVER_TOOL), {u"--root"_s, m_root});
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));
    QByteArray line;
    // Reads standard output until the first full line arrives, or until 30 seconds pass with
    // nothing new.
    while (!line.contains('\n') && tool.waitForReadyRead(30000))
        line += tool.readAllStandardOutput();
    QVERIFY2(line.startsWith("listening on http://127.0.0.1:"), line.constData());
    // The base URL is the rest of that line after "listening on ".
    const QUrl base(QString::fromUtf8(line.trimmed().mid(int(qstrlen("listening on ")))));

    const Fetch got = fetch(m_network, base.resolved(QUrl(u"/xcgl_v2.exe"_s)));
    QCOMPARE(got.error, QNetworkReply::NoError);
    QCOMPARE(got.body, m_small);

    ::kill(pid_t(tool.processId()), SIGTERM);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    // Without a usable root it refuses to start.
    QProcess refused;
    refused.start(QStringLiteral(CLMIS_UPDATE_SERVER_TOOL), {u"--root"_s, m_dir.filePath(u"no-such-folder"_s)});
    QVERIFY(refused.waitForFinished(30000));
    // Exit code 2, as with the tool's other unusable command lines.
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains(u"找不到目录"_s));
}

QTEST_GUILESS_MAIN(UpdateServerTest)
#include "tst_updateserver.moc"
