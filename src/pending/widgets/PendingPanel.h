#pragma once

#include "kit/Panel.h"
#include "pending/PendingWork.h"

#include <QList>
#include <QString>
#include <array>
#include <functional>

class QLabel;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace kit {
class ClickLabel;
}

namespace pending {

// 待处理事务: the sixteen counters of the work waiting for the user's posts, and the links that start the two modules
// where most of it is done. Its controls are built the first time it is shown or counts.
class PendingPanel : public kit::Panel {
    Q_OBJECT

public:
    // The modules the links start, in the links' order.
    static const QStringList& linkedModules();

    // What the recount reads, and where it says that it failed.
    struct Context {
        const platform::Database& db;
        platform::MessageBox& messages;
        std::function<QStringList()> postCodes; // the login's post codes
    };

    // Makes the panel, hidden, in the window.
    PendingPanel(QWidget* window, Context context);

    // Label7: "去行政办公模块处理", "去人力资源模块处理"; none until built.
    const QList<kit::ClickLabel*>& moduleLinks() const { return m_moduleLinks; }
    // Label6, by counter number; none until built.
    const QList<QLabel*>& counters() const { return m_counters; }
    // Whether a link's module has a current tile, so that the link starts it.
    bool linkAvailable(int link) const { return m_linkAvailable.at(size_t(link)); }

    // Recounts the work waiting for the user's posts into the counters; a failed statement is shown, and the
    // counters it did not reach show 0.
    void 刷新();
    void showCounts(const PendingCounts& counts);
    // A link works once its module has a current tile; a new catalogue disables both again.
    void enableModuleLink(const QString& name);
    void disableModuleLinks();

Q_SIGNALS:
    // The link of a module was clicked: start it, or bring it to the front, as its tile would.
    void moduleLinkClicked(const QString& name);
    // 刷新 has counted every counter: their total.
    void counted(qint64 total);

protected:
    void buildContents() override;

private:
    Context m_context;
    QList<kit::ClickLabel*> m_moduleLinks;
    QList<QLabel*> m_counters;
    std::array<bool, 2> m_linkAvailable{false, false}; // by link: its module has a current tile
};

} // namespace pending
