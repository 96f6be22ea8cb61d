#pragma once

#include "platform/Log.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {
class HttpClient;
}

namespace startup {

// Where the support report runs, as its caller found it.
struct SupportReportContext {
    QString programDir;
    platform::HttpClient& http;
    // Whether an X server answers on the display DISPLAY names (the logic links no X library, so the caller asks);
    // nothing without DISPLAY.
    std::optional<bool> x11DisplayAnswers;
    // Where the launcher keeps its log.
    platform::LogOptions log = {};
    // How long the update server has to answer the report's first request.
    int answerSeconds = 20;
};

// What a help desk needs of one desktop, as one text: the launcher's version and where it runs, the settings it reads
// with their secrets masked, whether the database, the update server and the release key work, and the end of its
// log, with a verdict on the last line. Settings, database and version table are checked by the start-up itself
// (StartUp), exactly as every start checks them, so that the report finds what a start would find; unlike a start, it
// shows no window, starts no program and answers every question No. Nothing secret is written: no password, no key,
// no password hash. It changes nothing: not the program directory, not the log; the releases it fetches to check
// their signatures go to a temporary folder of its own and are removed.
class SupportReport {
public:
    // The number of log lines the report ends with.
    static constexpr int kLogLines = 50;

    explicit SupportReport(SupportReportContext context);

    // Runs the checks and hands the report to write one part at a time, as each is done (a check of many releases
    // takes a while). True when every check passed.
    bool run(const std::function<void(const QString& part)>& write);

private:
    SupportReportContext m_context;
    QStringList m_failed; // the titles of the parts that failed, for the verdict
};

} // namespace startup
