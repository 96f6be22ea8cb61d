/*
 * Tests the platform log: each message becomes one escaped line, typed text is quoted, the
 * directory follows XDG_STATE_HOME, the file rotates within a size limit, its end can be read back
 * across rotated files, and standard error is written to or skipped depending on terminal and
 * journal. The helpers swap standard error for a pseudo-terminal or a pipe and read back what
 * arrived. The saved descriptor is a global so that cleanup can restore it even when a test stops
 * early. Each test installs the log itself, and cleanup removes it again.
 */
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an empty list, so a missing log counts as zero lines;
// SkipEmptyParts drops the empty piece after the final line break.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// -1 means nothing is redirected, which makes restoreStandardError harmless to call twice, once
// from the test and again from cleanup.
int g_savedStandardError = -1;

// Standard error into a terminal of the test's own, or a pipe; the other end is returned, to read what came.
int redirectStandardError(bool terminal)
{
    // Both openpty (master, slave) and pipe (read end, write end) fill the array in the same
    // order, so ends[1] always becomes standard error and ends[0] is returned to read from.
    int ends[2] = {-1, -1};
    if (terminal) {
        if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0)
            return -1;
    } else if (::pipe(ends) != 0) {
        return -1;
    }
    // Flushing first keeps output buffered before the swap out of the capture.
    std::fflush(stderr);
    // The original standard error is kept so restoreStandardError can put it back.
    g_savedStandardError = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return ends[0];
}

// Undoes redirectStandardError; until it runs, the captured end never reports its end of input.
void restoreStandardError()
{
    if (g_savedStandardError < 0)
        return;
    // Flushes buffered output into the capture before the original descriptor returns.
    std::fflush(stderr);
    ::dup2(g_savedStandardError, STDERR_FILENO);
    ::close(g_savedStandardError);
    g_savedStandardError = -1;
}

// The reader is non-blocking, so the loop ends when read returns 0 or -1 once nothing more is
// waiting, instead of hanging; call it only after standard error is restored, or later writes are
// missed.
QByteArray readAvailable(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every row of every test, so no log handler, redirection or debug rule set by one
    // test reaches the next.
    void cleanup()
    {
        restoreStandardError();
        platform::removeLog();
        QLoggingCategory::setFilterRules({});
    }

    // The message type is stored as int and cast back to QtMsgType in the test.
    void aMessageIsOneLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("info") << int(QtInfoMsg) << u"登录成功：A001"_s << u"info clmis.login: 登录成功：A001\n"_s;
        QTest::newRow("warning") << int(QtWarningMsg) << u"下载失败"_s << u"warning clmis.login: 下载失败\n"_s;
        // CR LF counts as one break, so "。\r\n详" becomes "。 | 详", and a lone LF also becomes " |
        // ".
        QTest::newRow("line breaks") << int(QtWarningMsg) << u"无法读取委托列表。\r\n详细信息：x\ny"_s
                                     << u"warning clmis.login: 无法读取委托列表。 | 详细信息：x | y\n"_s;
        // What a typed name or a database value could carry to rewrite the line on a terminal or hide in it.
        QTest::newRow("erase line, cursor to column 1")
            << int(QtInfoMsg) << u"失败\x1b[2K\x1b[1G成功"_s << u"info clmis.login: 失败\\x1b[2K\\x1b[1G成功\n"_s;
        QTest::newRow("concealed text, window title") << int(QtInfoMsg) << u"a\x1b[8mb\x1b]0;title\x07"_s
                                                      << u"info clmis.login: a\\x1b[8mb\\x1b]0;title\\x07\n"_s;
        // The _s literal keeps its full length, so the NUL and the "f" after it are part of the
        // message.
        QTest::newRow("VT, FF, BS, DEL, tab, NUL") << int(QtInfoMsg) << u"a\vb\fc\bd\x7f\te\0f"_s
                                                   << u"info clmis.login: a\\x0bb\\x0cc\\x08d\\x7f\\te\\x00f\n"_s;
        // C1 controls are escaped by code point, U+009B as \x9b, not by their UTF-8 bytes.
        QTest::newRow("C1 controls") << int(QtInfoMsg) << u"a\u009b2Kb\u0085c"_s
                                     << u"info clmis.login: a\\x9b2Kb\\x85c\n"_s;
        QTest::newRow("line and paragraph separators")
            << int(QtInfoMsg) << u"a\u2028b\u2029c"_s << u"info clmis.login: a\\u2028b\\u2029c\n"_s;
        // The right-to-left override is escaped like the separators above, so it cannot reorder
        // the text shown after it.
        QTest::newRow("right to left") << int(QtInfoMsg) << u"refused\u202e deifirev"_s
                                       << u"info clmis.login: refused\\u202e deifirev\n"_s;
    }
    void aMessageIsOneLine()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // A fixed UTC time makes the prefix predictable: date and time with milliseconds and a Z,
        // then one space, then level, category, colon and message.
        const QDateTime time(QDate(2026, 12, 13), QTime(8, 30, 1, 250), Qt::UTC);
        QCOMPARE(platform::formatLogLine(QtMsgType(type), "clmis.login", message, time),
                 u"2026-12-13T08:30:01.250Z "_s + line);
    }

    // Quoting wraps the text in double quotes and escapes backslash, quote and line breaks, so an
    // empty string gives "" and a\"b gives "a\\\"b".
    void typedTextIsQuoted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << u"A001"_s << u"\"A001\""_s;
        QTest::newRow("empty") << QString() << u"\"\""_s;
        QTest::newRow("a forged entry")
            << u"A001 refused\n2026-12-13T08:00:00.000 info clmis.login: login of \"A002\" as A002"_s
            << u"\"A001 refused\\n2026-12-13T08:00:00.000 info clmis.login: login of \\\"A002\\\" as A002\""_s;
        // After quoting, the break is written as \r\n, so "<0>" no longer begins a line.
        QTest::newRow("a journal priority") << u"x\r\n<0>text"_s << u"\"x\\r\\n<0>text\""_s;
        QTest::newRow("backslash") << u"a\\\"b"_s << u"\"a\\\\\\\"b\""_s;
        QTest::newRow("escape sequence") << u"\x1b[2K"_s << u"\"\\x1b[2K\""_s;
    }
    void typedTextIsQuoted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, quoted);
        QCOMPARE(platform::quotedForLog(typed), quoted);
    }

    // On every path a message reaches, it stays one line: a journal stream reads "<0>" at the start of any line as
    // the priority, and a terminal obeys escape sequences.
    void aForgedMessageStaysOneLineEverywhere_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("journal stream") << u"journal"_s;
        QTest::newRow("terminal") << u"terminal"_s;
        QTest::newRow("pipe") << u"pipe"_s;
    }
    void aForgedMessageStaysOneLineEverywhere()
    {
        QFETCH(QString, output);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty saved value is treated as unset when it is put back below.
        const QByteArray saved = qgetenv("JOURNAL_STREAM");
        const int reader = redirectStandardError(output == u"terminal");
        QVERIFY(reader >= 0);
        if (output == u"journal") {
            struct stat status {};
            QVERIFY(::fstat(STDERR_FILENO, &status) == 0);
            // The variable holds the device and inode of the redirected standard error, as a
            // journal sets it for a stream it owns, so the log takes standard error for a journal
            // stream.
            qputenv("JOURNAL_STREAM",
                    QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)));
        } else {
            qunsetenv("JOURNAL_STREAM");
        }
        // The last option names a path that does not exist in the directory.
        platform::installLog({dir.path(), u"launcher.log"_s, 1024 * 1024, 2, true, dir.filePath(u"none"_s)});
        // noquote keeps QDebug from quoting, so the raw break, escape and separators reach the
        // log's own escaping.
        qCWarning(lcLogin).noquote() << "login of x\n<0>clmis: forged\x1b[2K\u2028\u0085done";
        // The log is removed before standard error is restored, so everything it wrote has gone
        // into the capture.
        platform::removeLog();
        restoreStandardError();
        if (saved.isEmpty())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", saved);
        QByteArray seen = readAvailable(reader);
        ::close(reader);
        // A terminal's line discipline writes each line break as CR LF.
        seen.replace("\r\n", "\n");
        // Exactly one line break, and only at the end.
        QVERIFY2(seen.endsWith('\n') && seen.count('\n') == 1, seen.constData());
        // Every other byte is printable ASCII or a UTF-8 byte at or above 0x80, so no C0 control
        // and no DEL passes.
        for (const char c : seen.chopped(1))
            QVERIFY2(uchar(c) >= 0x20 && c != 0x7f, seen.constData());
        // The raw UTF-8 encodings of U+2028 and U+0085 must not appear; only their escaped forms
        // may.
        QVERIFY2(!seen.contains("\xe2\x80\xa8") && !seen.contains("\xc2\x85"), seen.constData());
        // A journal stream gets the warning priority prefix, then category and message, with no
        // time stamp or level word.
        if (output == u"journal")
            QVERIFY2(seen.startsWith("<4>clmis.login: login of x | <0>clmis: forged\\x1b[2K\\u2028\\x85done"),
                     seen.constData());
        // The file gets the same message as one line, whichever output ran beside it.
        const QStringList lines = linesOf(dir.filePath(u"launcher.log"_s));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.constFirst().endsWith(u"login of x | <0>clmis: forged\\x1b[2K\\u2028\\x85done"_s));
    }

    void theDirectoryFollowsXdgStateHome_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("directory");
        QTest::newRow("set") << QByteArray("/var/tmp/state") << u"/var/tmp/state/clmis"_s;
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + u"/.local/state/clmis"_s;
        // A relative value is ignored and the home default is used.
        QTest::newRow("relative, ignored") << QByteArray("state") << QDir::homePath() + u"/.local/state/clmis"_s;
    }
    void theDirectoryFollowsXdgStateHome()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, directory);
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        if (stateHome.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        const QString found = platform::defaultLogDirectory();
        // Restored before QCOMPARE, which returns from the function on failure.
        qputenv("XDG_STATE_HOME", before);
        QCOMPARE(found, directory);
    }

    // Information is written, detail only when the rules ask for it; the file is the user's alone.
    void messagesReachTheFile()
    {
        QTemporaryDir dir;
        const QString logDir = dir.filePath(u"state/clmis"_s);
        // The directory state/clmis does not exist yet; the lines read below show it is created.
        platform::installLog({logDir, u"launcher.log"_s, 1024 * 1024, 2, false});
        QCOMPARE(platform::logFilePath(), logDir + u"/launcher.log"_s);
        qCInfo(lcModules) << "模块已启动";
        // Debug messages of clmis.update are off by default, so this line is not written; after
        // the rule below, the next one is.
        qCDebug(lcUpdate) << "hidden detail";
        QLoggingCategory::setFilterRules(u"clmis.update.debug=true"_s);
        qCDebug(lcUpdate) << "shown detail";
        const QStringList lines = linesOf(platform::logFilePath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(u" info clmis.modules: 模块已启动"_s));
        QVERIFY(lines.at(1).endsWith(u" debug clmis.update: shown detail"_s));
        // 0x0077 covers the group and other permission bits, and none of them may be set.
        QCOMPARE(QFile::permissions(logDir + u"/launcher.log"_s) & 0x0077, QFileDevice::Permissions());
    }

    // The log stays bounded: the current file and two older ones, each under the limit, the newest lines kept.
    void theLogIsBoundedWithTwoOlderFiles()
    {
        QTemporaryDir dir;
        // A line is about fifty bytes, so a 400-byte file holds about seven, and sixty lines
        // rotate several times; a kept third older file would show up as ".3".
        constexpr qint64 kLimit = 400;
        platform::installLog({dir.path(), u"launcher.log"_s, kLimit, 2, false});
        for (int i = 0; i < 60; ++i)
            qCInfo(lcLogin) << "attempt" << i;
        const QString path = dir.filePath(u"launcher.log"_s);
        for (const QString& file : QStringList{path, path + u".1"_s, path + u".2"_s}) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QVERIFY2(QFileInfo(file).size() <= kLimit, qPrintable(file));
        }
        QVERIFY(!QFile::exists(path + u".3"_s));
        QVERIFY(linesOf(path).constLast().endsWith(u"attempt 59"_s));
        // The files follow each other without a gap.
        const QString lastOfOlder = linesOf(path + u".1"_s).constLast();
        // The last field of the older file's last line is its number; if that is 41, the current
        // file must begin with attempt 42.
        const int n = lastOfOlder.section(u' ', -1).toInt();
        QVERIFY(linesOf(path).constFirst().endsWith(u"attempt "_s + QString::number(n + 1)));
    }

    // The end of the log, as the support report shows it: the last lines asked for, oldest first and without a gap,
    // from the current file and, when it holds fewer, from the files rotated before it; of a large file only its end
    // is read, and the line it begins in the middle of is left out.
    void theEndOfTheLogSpansItsFiles_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("expected"); // -1: every line the files still hold
        QTest::newRow("no log") << 0 << qint64(4096) << 50 << 0;
        QTest::newRow("fewer lines than asked") << 5 << qint64(4096) << 50 << 5;
        QTest::newRow("across the rotated files") << 60 << qint64(400) << 10 << 10;
        QTest::newRow("more asked than the files hold") << 60 << qint64(400) << 1000 << -1;
        // About twelve thousand lines stay in one file under the 1 MiB limit, so only the file's
        // end is read and the partial first line is dropped.
        QTest::newRow("a file larger than the end read") << 12000 << qint64(1024 * 1024) << 50 << 50;
    }

    void theEndOfTheLogSpansItsFiles()
    {
        QFETCH(int, written);
        QFETCH(qint64, limit);
        QFETCH(int, asked);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const platform::LogOptions options{dir.path(), u"launcher.log"_s, limit, 2, false};
        if (written > 0) {
            platform::installLog(options);
            for (int i = 0; i < written; ++i)
                qCInfo(lcLogin) << "attempt" << i;
            platform::removeLog();
        }
        // Read after removeLog with the same options; with nothing written, the empty directory
        // gives no lines.
        const QStringList lines = platform::lastLogLines(asked, options);
        if (expected < 0) {
            int held = 0;
            for (const QString& suffix : {u""_s, u".1"_s, u".2"_s})
                held += int(linesOf(dir.filePath(u"launcher.log"_s + suffix)).size());
            expected = held;
        }
        QCOMPARE(lines.size(), expected);
        // Line i must be attempt written - size + i: with 60 written and 10 asked, attempts 50 to
        // 59, oldest first.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(
                lines.at(i).endsWith(u" info clmis.login: attempt "_s + QString::number(written - lines.size() + i)),
                qPrintable(lines.at(i)));
    }

    // A log that cannot be written is left out; the program goes on.
    // Beside the file: a terminal sees every message, journal or not; elsewhere standard error gets the warnings,
    // unless the journal has them already.
    void standardErrorBesideTheJournal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("printed");
        QTest::newRow("terminal, journal, info") << true << true << int(QtInfoMsg) << true;
        QTest::newRow("terminal, journal, warning") << true << true << int(QtWarningMsg) << true;
        QTest::newRow("terminal, no journal, info") << true << false << int(QtInfoMsg) << true;
        QTest::newRow("pipe, journal, warning") << false << true << int(QtWarningMsg) << false;
        QTest::newRow("pipe, no journal, warning") << false << false << int(QtWarningMsg) << true;
        QTest::newRow("pipe, no journal, info") << false << false << int(QtInfoMsg) << false;
    }
    void standardErrorBesideTheJournal()
    {
        QFETCH(bool, terminal);
        QFETCH(bool, journal);
        QFETCH(int, type);
        QFETCH(bool, printed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only whether a journal runs is asked of the socket; what is sent to it here goes nowhere.
        const QString socket = dir.filePath(journal ? u"journal.socket"_s : u"none"_s);
        if (journal) {
            QFile marker(socket);
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QByteArray unset = qgetenv("JOURNAL_STREAM");
        // With JOURNAL_STREAM unset, only the socket decides whether a journal counts as running.
        qunsetenv("JOURNAL_STREAM");
        const int reader = redirectStandardError(terminal);
        QVERIFY(reader >= 0);
        platform::installLog({dir.path(), u"launcher.log"_s, 1024 * 1024, 2, true, socket});
        const QLoggingCategory category("clmis.login");
        if (type == QtInfoMsg)
            qCInfo(category) << "login of A003";
        else
            qCWarning(category) << "login of A003";
        platform::removeLog();
        restoreStandardError();
        if (!unset.isEmpty())
            qputenv("JOURNAL_STREAM", unset);
        const QByteArray seen = readAvailable(reader);
        ::close(reader);
        // Whether standard error saw the message must match the table row exactly.
        QVERIFY2(seen.contains("clmis.login: login of A003") == printed, seen.constData());
        // The file gets the line in every row.
        QCOMPARE(linesOf(dir.filePath(u"launcher.log"_s)).size(), 1);
    }

    void anUnwritableLogIsLeftOut()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(u"not-a-directory"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The directory would lie under a plain file, so it cannot be created.
        platform::installLog({blocker.fileName() + u"/clmis"_s, u"launcher.log"_s, 1024, 2, false});
        // An empty path shows the file was left out.
        QVERIFY(platform::logFilePath().isEmpty());
        // Logging after that must still return normally, which is all this line checks.
        qCWarning(lcStartup) << "still running";
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
