#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStartup, "clmis.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDb, "clmis.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "clmis.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModules, "clmis.modules", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "clmis.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDelegation, "clmis.delegation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPersonal, "clmis.personal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPending, "clmis.pending", QtInfoMsg)

namespace platform {

namespace {

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

// The characters a log line never holds as they are: the C0 and C1 controls and DEL (line breaks, escape sequences,
// bells, backspaces, page and line feeds), the line and paragraph separators, and the marks that reorder text on
// screen (a failed attempt would read like a success from right to left).
bool isControlForLog(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || u == 0x200e || u == 0x200f ||
           (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x061c;
}

void appendEscape(QString& text, QChar c)
{
    switch (c.unicode()) {
    case u'\t':
        text += u"\\t"_s;
        return;
    case u'\n':
        text += u"\\n"_s;
        return;
    case u'\r':
        text += u"\\r"_s;
        return;
    default:
        break;
    }
    if (c.unicode() < 0x100)
        text += u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
    else
        text += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
}

// The log line of a message already made one line.
QString lineOf(QtMsgType type, const char* category, const QString& oneLine, const QDateTime& time)
{
    return time.toString(Qt::ISODateWithMs) + u' ' + QLatin1StringView(levelName(type)) + u' ' +
           QLatin1StringView(category) + u": "_s + oneLine + u'\n';
}

// syslog priorities, as the journal takes them.
int journalPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

// Standard error is the journal when systemd started the program with it connected there: JOURNAL_STREAM names the
// device and inode of that stream.
bool standardErrorIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty())
        return false;
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0)
        return false;
    return stream == QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

class Sink {
public:
    explicit Sink(const LogOptions& options)
        : m_options(options)
    {
        if (m_options.systemOutputs) {
            m_journalOnStandardError = standardErrorIsJournal();
            m_journal = !m_journalOnStandardError && QFile::exists(m_options.journalSocket);
            m_terminal = ::isatty(STDERR_FILENO) == 1;
        }
        if (!m_options.directory.isEmpty() && QDir().mkpath(m_options.directory)) {
            QFile::setPermissions(m_options.directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            open();
        }
    }

    QString filePath() const { return m_file.isOpen() ? m_file.fileName() : QString(); }

    void write(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const char* category = context.category ? context.category : "default";
        const QString text = oneLineForLog(message);
        const QByteArray line = lineOf(type, category, text, QDateTime::currentDateTime()).toUtf8();
        if (m_file.isOpen()) {
            if (m_file.size() + line.size() > m_options.maxFileSize && m_file.size() > 0)
                rotate();
            if (m_file.isOpen()) {
                m_file.write(line);
                m_file.flush();
            }
        }
        if (m_journalOnStandardError) {
            // The journal reads a "<priority>" prefix on each line of a stream: the message is one line, so only
            // this prefix is read as one.
            std::fprintf(stderr, "<%d>%s: %s\n", journalPriority(type), category, text.toUtf8().constData());
            return;
        }
        if (m_journal) {
            sd_journal_send("MESSAGE=%s", text.toUtf8().constData(), "PRIORITY=%d", journalPriority(type),
                            "SYSLOG_IDENTIFIER=clmis", "CLMIS_CATEGORY=%s", category, nullptr);
        }
        // A terminal sees everything, journal or not: whoever started the launcher there reads it there. Elsewhere
        // standard error gets the warnings, as from Qt's own handler, unless the journal has them already (and the
        // run is no script's).
        const bool warning = journalPriority(type) <= journalPriority(QtWarningMsg);
        if (m_options.systemOutputs && (m_terminal || (warning && (!m_journal || m_options.warningsOnStandardError))))
            std::fputs(line.constData(), stderr);
    }

private:
    QString pathOf(int generation) const
    {
        const QString path = m_options.directory + u'/' + m_options.fileName;
        return generation == 0 ? path : path + u'.' + QString::number(generation);
    }

    void open()
    {
        m_file.setFileName(pathOf(0));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // launcher.log becomes launcher.log.1, which becomes launcher.log.2; the oldest is dropped.
    void rotate()
    {
        m_file.close();
        QFile::remove(pathOf(m_options.keptFiles));
        for (int generation = m_options.keptFiles - 1; generation >= 0; --generation)
            QFile::rename(pathOf(generation), pathOf(generation + 1));
        if (m_options.keptFiles <= 0)
            QFile::remove(pathOf(0));
        open();
    }

    LogOptions m_options;
    QFile m_file;
    bool m_journal = false;
    bool m_journalOnStandardError = false;
    bool m_terminal = false;
};

// Messages may come from any thread (QtNetwork logs from its own); one at a time reaches the sink.
QMutex g_lock;
std::unique_ptr<Sink> g_sink;
QtMessageHandler g_previous = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QMutexLocker lock(&g_lock);
    if (g_sink)
        g_sink->write(type, context, message);
}

} // namespace

QString defaultLogDirectory()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state + u"/clmis"_s;
    const QString home = QDir::homePath();
    return home + u"/.local/state/clmis"_s;
}

QString oneLineForLog(const QString& message)
{
    // One message, one line: a line break inside a message would start what looks like another entry.
    QString text;
    text.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < message.size() && message.at(i + 1) == u'\n')
                ++i;
            text += u" | "_s;
        } else if (isControlForLog(c)) {
            appendEscape(text, c);
        } else {
            text += c;
        }
    }
    return text;
}

QString quotedForLog(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        if (isControlForLog(c))
            appendEscape(quoted, c);
        else
            quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString formatLogLine(QtMsgType type, const char* category, const QString& message, const QDateTime& time)
{
    return lineOf(type, category, oneLineForLog(message), time);
}

void installLog(const LogOptions& options)
{
    auto sink = std::make_unique<Sink>(options);
    const QMutexLocker lock(&g_lock);
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (!g_sink)
        g_previous = previous;
    g_sink = std::move(sink);
}

void removeLog()
{
    const QMutexLocker lock(&g_lock);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_sink.reset();
}

QString logFilePath()
{
    const QMutexLocker lock(&g_lock);
    return g_sink ? g_sink->filePath() : QString();
}

QString logFilePath(const LogOptions& options)
{
    return options.directory + u'/' + options.fileName;
}

QStringList lastLogLines(int count, const LogOptions& options)
{
    // Far more than the lines asked for hold, however long a line is: a log line is a message of the launcher's.
    constexpr qint64 kTailBytes = 256 * 1024;
    QStringList lines;
    for (int generation = 0; generation <= options.keptFiles && lines.size() < count; ++generation) {
        QFile file(logFilePath(options) + (generation == 0 ? QString() : u'.' + QString::number(generation)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 start = qMax<qint64>(0, file.size() - kTailBytes);
        file.seek(start);
        QList<QByteArray> tail = file.read(kTailBytes).split('\n');
        if (!tail.isEmpty() && tail.constLast().isEmpty())
            tail.removeLast();
        if (start > 0 && !tail.isEmpty())
            tail.removeFirst(); // begun in the middle of a line
        QStringList older;
        for (qsizetype i = qMax<qsizetype>(0, tail.size() - (count - lines.size())); i < tail.size(); ++i)
            older << QString::fromUtf8(tail.at(i));
        lines = older + lines;
    }
    return lines;
}

} // namespace platform
