#include "BenchSupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace bench {

void fail(const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(what));
    std::exit(1);
}

Repetitions parseRepetitions(const QCoreApplication& app, const QString& description, int defaultRuns,
                             int defaultWarmUps)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Timed repetitions of each series."_s, u"n"_s,
                                        QString::number(defaultRuns));
    const QCommandLineOption warmUpsOption(u"warm-ups"_s, u"Untimed repetitions before them."_s, u"n"_s,
                                           QString::number(defaultWarmUps));
    parser.addOptions({runsOption, warmUpsOption});
    parser.process(app);
    bool runsOk = false;
    bool warmUpsOk = false;
    const Repetitions repetitions{parser.value(runsOption).toInt(&runsOk), parser.value(warmUpsOption).toInt(&warmUpsOk)};
    if (!runsOk || repetitions.runs < 1 || !warmUpsOk || repetitions.warmUps < 1)
        fail(u"--runs and --warm-ups must be at least 1"_s);
    return repetitions;
}

void useLauncherFont()
{
    QFont font = QApplication::font();
    font.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
    font.setPointSizeF(9);
    QApplication::setFont(font);
}

Figures figures(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    const qsizetype n = ns.size();
    Figures f;
    f.median = (n % 2 ? double(ns.at(n / 2)) : (ns.at(n / 2 - 1) + ns.at(n / 2)) / 2.0) / 1e6;
    f.p90 = double(ns.at(qsizetype(std::ceil(0.9 * double(n))) - 1)) / 1e6;
    return f;
}

} // namespace bench
