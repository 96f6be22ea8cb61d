// clmis-module: the sample module program. A copy named ‹module name›.EXE titles its window with the module name
// and shows what the launcher handed over: the ten login values, the connection string and the organisation's name.
//
//   ‹module name›.EXE "工号{}姓名{}…{}岗位类别名称【】连接字符串【】单位名称"
//   ‹module name›.EXE --print "…"     prints the module name and the fields as name=value lines (UTF-8), the
//                                    connection string as received, and exits without a window
//
// A command line that is no module's (--help or -h, another option, not exactly one argument) gets the usage on
// standard error and exit code 2 before Qt starts, so without a window and without a display. A module command line
// of the wrong form is described in the window (with --print: on standard error, exit code 2).
// SIGTERM ends it like any program.
#include <QApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QStringList kLoginNames = {
    u"工号"_s,     u"姓名"_s,         u"职能部门编号"_s, u"职能部门名称"_s, u"岗位代号"_s,
    u"岗位名称"_s, u"部门类别代号"_s, u"部门类别名称"_s, u"岗位类别编号"_s, u"岗位类别名称"_s,
};
const QString kConnectionName = u"连接字符串"_s;
const QString kOrganisationName = u"单位名称"_s;

int usage(const char* problem = nullptr)
{
    if (problem)
        std::fprintf(stderr, "clmis-module: %s\n", problem);
    std::fputs("用法：‹模块名称›.EXE \"工号{}姓名{}…{}岗位类别名称【】连接字符串【】单位名称\"\n"
               "      ‹模块名称›.EXE --print \"…\"   以“名称=值”行输出模块名称和各项，不开窗口\n"
               "‹模块名称›.EXE 是 clmis-module 的副本，由启动程序带 1 个参数启动。\n",
               stderr);
    return 2;
}

// The launcher's argument always holds "【】"; an argument that starts with "-" and holds none is an option.
bool isOption(const char* argument)
{
    return argument[0] == '-' && std::strstr(argument, "【】") == nullptr;
}

// For a command line that is no module's: its usage written, the exit code. Told from argv alone.
std::optional<int> refuseCommandLine(int argc, char* argv[], bool print)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage();
    }
    const int count = argc - (print ? 2 : 1);
    if (count != 1) {
        const QByteArray problem =
            u"启动参数个数不对：模块程序需要 1 个参数（登录信息【】连接字符串【】单位名称），实际收到 %1 个。"_s
                .arg(count)
                .toUtf8();
        return usage(problem.constData());
    }
    if (const char* argument = argv[argc - 1]; isOption(argument)) {
        const QByteArray problem = "未知参数：" + QByteArray(argument);
        return usage(problem.constData());
    }
    return std::nullopt;
}

struct Field {
    QString name;
    QString value;
};

struct Parsed {
    QList<Field> fields; // complete when error is empty
    QString error;
};

// The module name: the program's file name without a trailing ".EXE" (any case).
QString moduleName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.endsWith(u".exe"_s, Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

Parsed parseArgument(const QString& argument)
{
    Parsed parsed;
    const QStringList parts = argument.split(u"【】"_s);
    if (parts.size() != 3) {
        parsed.error =
            u"启动参数格式不对：应由“【】”分成登录信息、连接字符串和单位名称 3 段，实际为 %1 段。"_s.arg(parts.size());
        return parsed;
    }
    const QStringList login = parts.at(0).split(u"{}"_s);
    if (login.size() != kLoginNames.size()) {
        parsed.error =
            u"登录信息格式不对：应由“{}”分成 %1 项，实际为 %2 项。"_s.arg(kLoginNames.size()).arg(login.size());
        return parsed;
    }
    for (qsizetype i = 0; i < login.size(); ++i)
        parsed.fields.append({kLoginNames.at(i), login.at(i)});
    parsed.fields.append({kConnectionName, parts.at(1)});
    parsed.fields.append({kOrganisationName, parts.at(2)});
    return parsed;
}

// The connection string with the value of its Password keyword replaced by asterisks. A quoted value ('…' or "…",
// a doubled quote standing for one) ends at its closing quote. An unquoted password runs to the first ";" that is
// followed by another keyword, so a password with a ";" in it is masked whole as well.
QString maskPassword(const QString& connection)
{
    auto nextKeywordEnd = [&connection](qsizetype from) {
        // The first ";" after which the text up to the next "=" holds no ";".
        for (qsizetype semicolon = connection.indexOf(u';', from); semicolon >= 0;
             semicolon = connection.indexOf(u';', semicolon + 1)) {
            const qsizetype eq = connection.indexOf(u'=', semicolon + 1);
            if (eq < 0)
                break; // no keyword follows: the rest is the password
            const qsizetype next = connection.indexOf(u';', semicolon + 1);
            if (next < 0 || next > eq)
                return semicolon;
        }
        return connection.size();
    };

    QString out;
    qsizetype i = 0;
    while (i < connection.size()) {
        const qsizetype eq = connection.indexOf(u'=', i);
        if (eq < 0) {
            out += connection.mid(i);
            break;
        }
        const QString key = connection.mid(i, eq - i).trimmed();
        const bool isPassword =
            key.compare(u"password"_s, Qt::CaseInsensitive) == 0 || key.compare(u"pwd"_s, Qt::CaseInsensitive) == 0;
        qsizetype start = eq + 1;
        while (start < connection.size() && connection.at(start) == u' ')
            ++start;
        qsizetype end = connection.size();
        if (start < connection.size() && (connection.at(start) == u'\'' || connection.at(start) == u'"')) {
            const QChar quote = connection.at(start);
            qsizetype close = start + 1;
            while (close < connection.size()) {
                if (connection.at(close) == quote && close + 1 < connection.size() && connection.at(close + 1) == quote)
                    close += 2;
                else if (connection.at(close) == quote)
                    break;
                else
                    ++close;
            }
            const qsizetype semicolon = connection.indexOf(u';', close);
            end = semicolon < 0 ? connection.size() : semicolon;
        } else if (isPassword) {
            end = nextKeywordEnd(start);
        } else {
            const qsizetype semicolon = connection.indexOf(u';', start);
            end = semicolon < 0 ? connection.size() : semicolon;
        }
        out += connection.mid(i, eq + 1 - i);
        if (!isPassword)
            out += connection.mid(eq + 1, end - eq - 1);
        else if (end > start)
            out += u"******"_s;
        if (end < connection.size())
            out += u';';
        i = end + 1;
    }
    return out;
}

int printFields(const Parsed& parsed)
{
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", parsed.error.toUtf8().constData());
        return 2;
    }
    QByteArray out = u"模块名称="_s.toUtf8() + moduleName().toUtf8() + '\n';
    for (const Field& field : parsed.fields)
        out += field.name.toUtf8() + '=' + field.value.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

QLabel* valueLabel(const QString& text)
{
    auto* label = new QLabel(text.isEmpty() ? u"（空）"_s : text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (text.isEmpty())
        label->setEnabled(false);
    return label;
}

QWidget* buildWindow(const QString& title, const Parsed& parsed)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);

    auto* heading = new QLabel(title);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    if (!parsed.error.isEmpty()) {
        auto* message = new QLabel(parsed.error);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setStyleSheet(u"color: #b00020;"_s);
        layout->addWidget(message);
        layout->addStretch();
        window->resize(520, 200);
        return window;
    }

    // One form for every section, so that the names line up in one column.
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);
    auto addSection = [form](const QString& caption) {
        auto* section = new QWidget;
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 8, 0, 0);
        auto* label = new QLabel(caption);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        sectionLayout->addWidget(label);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        sectionLayout->addWidget(line);
        form->addRow(section);
    };

    addSection(u"登录信息"_s);
    for (qsizetype i = 0; i < kLoginNames.size(); ++i)
        form->addRow(parsed.fields.at(i).name + u"："_s, valueLabel(parsed.fields.at(i).value));
    addSection(u"数据库"_s);
    // One keyword a line: the string is long and has no spaces to wrap at.
    QString connection = maskPassword(parsed.fields.at(kLoginNames.size()).value);
    connection.replace(u";"_s, u";\n"_s);
    form->addRow(kConnectionName + u"："_s, valueLabel(connection.trimmed()));
    addSection(u"单位"_s);
    form->addRow(kOrganisationName + u"："_s, valueLabel(parsed.fields.at(kLoginNames.size() + 1).value));
    layout->addStretch();
    window->resize(560, window->sizeHint().height());
    return window;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool print = argc >= 2 && std::strcmp(argv[1], "--print") == 0;
    // Before Qt starts: a QApplication without a display ends the program, and the usage needs none.
    if (const std::optional<int> exitCode = refuseCommandLine(argc, argv, print))
        return *exitCode;
    if (print) {
        QCoreApplication app(argc, argv);
        return printFields(parseArgument(QCoreApplication::arguments().value(2)));
    }
    QApplication app(argc, argv);
    const QString title = moduleName();
    QWidget* window = buildWindow(title, parseArgument(QCoreApplication::arguments().value(1)));
    window->show();
    return QApplication::exec();
}
