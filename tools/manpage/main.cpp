// clmis-manpage: writes a program's manual page (roff, man(7) macros) from the text its --help prints, at build time
// (cmake/ManualPages.cmake runs the program and then this), so that the page says what --help says and nothing else.
//
//   clmis-manpage --name clmis-settings --version "clmis 0.1.290" --date 2026-12-14 [--see-also "a(1),b(1)"]
//                 [--document /usr/share/doc/clmis/README.md]… HELP-FILE > clmis-settings.1
//
// The help text is read as the programs write it:
//
//   Usage: clmis [--version | --help]          the usage ("用法：" as well): the rest of the line and the indented
//     clmis-settings decode 文件   what it does   lines below it are the forms; two blanks or more part a form
//                                                 from what it does
//   The desktop entry point to the MIS. …      paragraphs: lines that are not indented; a blank line ends one
//   Options:                                   a heading: a line of its own that ends in a colon ("选项：")
//     --version   print the version, and end   an item: an indented term, two blanks or more, what it means;
//                 and what follows             lines indented deeper go on with it
//   Exit status: 0 …                           a known heading with text after it: that text under the heading
//
// The first sentence of the first paragraph after the usage is the page's NAME line, which whatis and apropos show;
// a help text without one, or without a usage, stops it with a message and nothing is written. Between two Chinese
// characters it lets a line break (groff breaks lines only at blanks, and Chinese has none).
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Failure {
    QString message;
};

struct Options {
    QString name;
    QString version;
    QString date;
    QStringList seeAlso;
    QStringList documents;
    QString helpFile;
};

// A usage form and, when the help gives one beside it, what it does.
struct Form {
    QString form;
    QString meaning;
};

// A block of a section: a paragraph (no term), or an item (a term and its meaning).
struct Block {
    std::optional<QString> term;
    QString text;
    qsizetype indent = 0;
};

struct Section {
    QString title;
    QList<Block> blocks;
};

struct Help {
    QList<Form> usage;
    QList<Section> sections; // the first is DESCRIPTION
};

// Headings the help texts use, and the manual's name for each; any other heading is written as it stands.
QString sectionTitle(const QString& heading)
{
    static const QList<std::pair<QStringList, QString>> known = {
        {{u"options"_s, u"选项"_s}, u"OPTIONS"_s},
        {{u"commands"_s, u"命令"_s}, u"COMMANDS"_s},
        {{u"environment"_s, u"环境变量"_s}, u"ENVIRONMENT"_s},
        {{u"exit status"_s, u"exit code"_s, u"退出码"_s}, u"EXIT STATUS"_s},
        {{u"files"_s, u"文件"_s}, u"FILES"_s},
    };
    const QString key = heading.trimmed().toLower();
    for (const auto& [names, title] : known) {
        if (names.contains(key))
            return title;
    }
    return {};
}

bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
           (u >= 0xFF00 && u <= 0xFFEF) || c.isSurrogate();
}

// Punctuation a line must not begin with, and punctuation it must not end with.
bool noBreakBefore(QChar c)
{
    return u"，。、；：？！）」』”’》〉】…—·"_s.contains(c);
}

bool noBreakAfter(QChar c)
{
    return u"（「『“‘《〈【"_s.contains(c);
}

qsizetype indentOf(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == u' ')
        ++i;
    return i;
}

// Splits "term   meaning" at its first run of two blanks or more.
std::pair<QString, QString> splitAtGap(const QString& line)
{
    static const QRegularExpression gap(u" {2,}"_s);
    const QString text = line.trimmed();
    const QRegularExpressionMatch match = gap.match(text);
    if (!match.hasMatch())
        return {text.trimmed(), {}};
    return {text.left(match.capturedStart()).trimmed(), text.mid(match.capturedEnd()).trimmed()};
}

// Two lines of a paragraph as one: a blank between them, except where Chinese meets Chinese.
QString joinLines(const QString& first, const QString& second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    if (isCjk(first.back()) && isCjk(second.front()))
        return first + second;
    return first + u' ' + second;
}

Help parse(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        line.replace(u'\t', u"        "_s);
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
    }

    static const QRegularExpression usageLine(u"^(?:Usage|用法)\\s*[:：]\\s*(.*)$"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headingLine(u"^(\\S[^:：]{0,39}?)\\s*[:：]$"_s);
    static const QRegularExpression headedText(u"^(\\S[^:：]{0,39}?)\\s*[:：]\\s*(\\S.*)$"_s);

    Help help;
    help.sections.append(Section{u"DESCRIPTION"_s, {}});
    bool inUsage = false;
    bool seenUsage = false;
    bool blockOpen = false;

    auto startBlock = [&](Block block) {
        help.sections.back().blocks.append(std::move(block));
        blockOpen = true;
    };

    for (const QString& line : std::as_const(lines)) {
        if (line.isEmpty()) {
            inUsage = false;
            blockOpen = false;
            continue;
        }
        const qsizetype indent = indentOf(line);
        if (indent == 0) {
            inUsage = false;
            if (!seenUsage) {
                const QRegularExpressionMatch usage = usageLine.match(line);
                if (usage.hasMatch()) {
                    seenUsage = true;
                    inUsage = true;
                    blockOpen = false;
                    if (!usage.captured(1).isEmpty()) {
                        const auto [form, meaning] = splitAtGap(usage.captured(1));
                        help.usage.append(Form{form, meaning});
                    }
                    continue;
                }
            }
            if (const QRegularExpressionMatch heading = headingLine.match(line); heading.hasMatch()) {
                const QString title = sectionTitle(heading.captured(1));
                help.sections.append(Section{title.isEmpty() ? heading.captured(1).toUpper() : title, {}});
                blockOpen = false;
                continue;
            }
            if (const QRegularExpressionMatch headed = headedText.match(line); headed.hasMatch()) {
                const QString title = sectionTitle(headed.captured(1));
                if (!title.isEmpty()) {
                    help.sections.append(Section{title, {}});
                    startBlock(Block{std::nullopt, headed.captured(2), 0});
                    continue;
                }
            }
            Block* last = blockOpen ? &help.sections.back().blocks.back() : nullptr;
            if (last && !last->term)
                last->text = joinLines(last->text, line.trimmed());
            else
                startBlock(Block{std::nullopt, line.trimmed(), 0});
            continue;
        }
        if (inUsage) {
            const auto [form, meaning] = splitAtGap(line);
            help.usage.append(Form{form, meaning});
            continue;
        }
        Block* last = blockOpen ? &help.sections.back().blocks.back() : nullptr;
        if (last && last->term && indent > last->indent) {
            last->text = joinLines(last->text, line.trimmed());
            continue;
        }
        const auto [term, meaning] = splitAtGap(line);
        startBlock(Block{term, meaning, indent});
    }

    if (help.usage.isEmpty())
        throw Failure{u"the help text has no usage (a line beginning with \"Usage:\" or \"用法：\")"_s};
    return help;
}

// The first sentence of the description: the page's one line in whatis.
QString summaryOf(const Help& help)
{
    for (const Block& block : help.sections.front().blocks) {
        if (block.term || block.text.isEmpty())
            continue;
        static const QRegularExpression sentenceEnd(u"。|\\.(?:\\s|$)"_s);
        QString sentence = block.text;
        if (const QRegularExpressionMatch end = sentenceEnd.match(sentence); end.hasMatch())
            sentence.truncate(end.capturedStart());
        sentence = sentence.trimmed();
        // "The desktop entry point …" reads "clmis - the desktop entry point …", as manual pages have it.
        if (sentence.size() > 1 && sentence.at(0).isUpper() && sentence.at(1).isLower())
            sentence[0] = sentence.at(0).toLower();
        return sentence;
    }
    throw Failure{u"the help text has no description after its usage: the manual page would have no NAME line"_s};
}

// Text for roff: its escape character and minus signs escaped; in running text (chineseBreaks) a line may break
// between two Chinese characters. Not in the NAME line, whose escapes whatis would keep, nor in a term or a form.
QString escaped(const QString& text, bool chineseBreaks = false)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += u"\\e"_s;
        else if (c == u'-')
            out += u"\\-"_s;
        else
            out += c;
        if (chineseBreaks && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (isCjk(c) && isCjk(next) && !noBreakBefore(next) && !noBreakAfter(c) && !c.isHighSurrogate())
                out += u"\\:"_s;
        }
    }
    return out;
}

// A line of roff text: one that begins with a control character is made plain text.
QString textLine(const QString& roff)
{
    if (roff.startsWith(u'.') || roff.startsWith(u'\''))
        return u"\\&"_s + roff;
    return roff;
}

// Options (-h, --help) in bold; with placeholders, the other words of a term in italics.
QString marked(const QString& text, bool italicOthers)
{
    static const QRegularExpression option(u"(?<![\\w-])--?[A-Za-z0-9][A-Za-z0-9-]*"_s);
    QString out;
    qsizetype at = 0;
    auto plain = [&](const QString& part) {
        if (part.isEmpty())
            return;
        if (!italicOthers) {
            out += escaped(part);
            return;
        }
        // Words in italics, the blanks and punctuation between them not.
        static const QRegularExpression word(u"[^\\s,|\\[\\]]+"_s);
        qsizetype wordAt = 0;
        for (const QRegularExpressionMatch& match : word.globalMatch(part)) {
            out += escaped(part.mid(wordAt, match.capturedStart() - wordAt));
            out += u"\\fI"_s + escaped(match.captured()) + u"\\fR"_s;
            wordAt = match.capturedEnd();
        }
        out += escaped(part.mid(wordAt));
    };
    for (const QRegularExpressionMatch& match : option.globalMatch(text)) {
        plain(text.mid(at, match.capturedStart() - at));
        out += u"\\fB"_s + escaped(match.captured()) + u"\\fR"_s;
        at = match.capturedEnd();
    }
    plain(text.mid(at));
    return out;
}

QString term(const QString& text)
{
    static const QRegularExpression option(u"(?:^|\\s)--?[A-Za-z0-9]"_s);
    // A term without an option is a name (an environment variable, a command): all of it in bold.
    if (!option.match(text).hasMatch())
        return u"\\fB"_s + escaped(text) + u"\\fR"_s;
    return marked(text, true);
}

QString synopsisLine(const QString& form, const QString& name)
{
    if (form == name)
        return u"\\fB"_s + escaped(name) + u"\\fR"_s;
    if (form.startsWith(name + u' '))
        return u"\\fB"_s + escaped(name) + u"\\fR "_s + marked(form.mid(name.size() + 1), false);
    return marked(form, false);
}

QString quotedArgument(const QString& text)
{
    QString out = text;
    out.replace(u'\\', u"\\e"_s);
    out.replace(u'-', u"\\-"_s);
    out.replace(u'"', u"\\(dq"_s);
    return u'"' + out + u'"';
}

QString page(const Help& help, const Options& options)
{
    QStringList out;
    out << u".\\\" The manual page of %1, made by clmis-manpage (tools/manpage) from the text of `%1 --help`."_s.arg(
               options.name)
        << u".\\\" Change that text, not this page."_s;
    out << u".TH %1 1 %2 %3 \"User Commands\""_s.arg(quotedArgument(options.name.toUpper()),
                                                     quotedArgument(options.date), quotedArgument(options.version));
    // Left-aligned, without hyphenation: options and paths must not be split or stretched.
    out << u".ad l"_s << u".nh"_s;
    out << u".SH NAME"_s << textLine(escaped(options.name) + u" \\- "_s + escaped(summaryOf(help)));

    out << u".SH SYNOPSIS"_s;
    for (qsizetype i = 0; i < help.usage.size(); ++i) {
        const Form& form = help.usage.at(i);
        if (i > 0)
            out << u".br"_s;
        out << textLine(synopsisLine(form.form, options.name));
        if (!form.meaning.isEmpty())
            out << u".RS 4"_s << textLine(escaped(form.meaning, true)) << u".RE"_s;
    }

    for (const Section& section : help.sections) {
        if (section.blocks.isEmpty())
            continue;
        out << u".SH "_s + quotedArgument(section.title);
        bool first = true;
        for (const Block& block : section.blocks) {
            if (block.term) {
                out << u".TP"_s << textLine(term(*block.term));
                if (!block.text.isEmpty())
                    out << textLine(escaped(block.text, true));
            } else {
                if (!first)
                    out << u".PP"_s;
                out << textLine(escaped(block.text, true));
            }
            first = false;
        }
    }

    if (!options.seeAlso.isEmpty() || !options.documents.isEmpty()) {
        out << u".SH \"SEE ALSO\""_s;
        QStringList pages;
        static const QRegularExpression reference(u"^(.+)\\((\\d)\\)$"_s);
        for (const QString& other : options.seeAlso) {
            const QRegularExpressionMatch match = reference.match(other);
            if (!match.hasMatch())
                throw Failure{u"--see-also: \"%1\" is not a page such as clmis-settings(1)"_s.arg(other)};
            pages << u"\\fB"_s + escaped(match.captured(1)) + u"\\fR("_s + match.captured(2) + u')';
        }
        if (!pages.isEmpty())
            out << textLine(pages.join(u", "_s));
        for (qsizetype i = 0; i < options.documents.size(); ++i) {
            if (i > 0 || !pages.isEmpty())
                out << (i == 0 ? u".PP"_s : u".br"_s);
            out << textLine(escaped(options.documents.at(i)));
        }
    }
    return out.join(u'\n') + u'\n';
}

Options parseArguments(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        auto value = [&]() {
            if (i + 1 >= argc)
                throw Failure{arg + u" needs a value"_s};
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (arg == u"--name")
            options.name = value();
        else if (arg == u"--version")
            options.version = value();
        else if (arg == u"--date")
            options.date = value();
        else if (arg == u"--see-also")
            options.seeAlso = value().split(u',', Qt::SkipEmptyParts);
        else if (arg == u"--document")
            options.documents.append(value());
        else if (!arg.startsWith(u'-') && options.helpFile.isEmpty())
            options.helpFile = arg;
        else
            throw Failure{u"unknown argument "_s + arg};
    }
    if (options.name.isEmpty() || options.version.isEmpty() || options.date.isEmpty() || options.helpFile.isEmpty())
        throw Failure{u"usage: clmis-manpage --name NAME --version TEXT --date YYYY-MM-DD [--see-also PAGES] "
                      "[--document PATH]... HELP-FILE"_s};
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const Options options = parseArguments(argc, argv);
        QFile file(options.helpFile);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure{u"cannot read %1: %2"_s.arg(options.helpFile, file.errorString())};
        const QString text = QString::fromUtf8(file.readAll());
        const QByteArray roff = page(parse(text), options).toUtf8();
        if (std::fwrite(roff.constData(), 1, size_t(roff.size()), stdout) != size_t(roff.size()) ||
            std::fflush(stdout) != 0)
            throw Failure{u"cannot write the page"_s};
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "clmis-manpage: %s\n", failure.message.toUtf8().constData());
        return 1;
    }
}
