#pragma once

#include <QList>
#include <QString>

class QCoreApplication;

// What the benchmark programs share: how they fail, their command line and their figures.
namespace bench {

// Prints "‹program›: what" on standard error and ends the program with exit code 1.
[[noreturn]] void fail(const QString& what);

struct Repetitions {
    int runs = 0;
    int warmUps = 0;
};

// Reads --runs and --warm-ups (each at least 1) from the command line, with --help describing the program.
Repetitions parseRepetitions(const QCoreApplication& app, const QString& description, int defaultRuns,
                             int defaultWarmUps);

// The launcher's window font, so that texts are measured as in the launcher.
void useLauncherFont();

struct Figures {
    double median = 0;
    double p90 = 0;
};

// Median (mean of the middle two for an even count) and 90th percentile (nearest rank) of times in ns, in ms.
Figures figures(QList<qint64> ns);

} // namespace bench
