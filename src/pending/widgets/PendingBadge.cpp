#include "PendingBadge.h"

#include "pending/Messages.h"
#include "platform/ConnectionString.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pending {

namespace {

// The weak-password notice's red, framed as the window frames its buttons.
const QColor kBadgeFill(200, 40, 40);
const QColor kBadgeFrame(255, 255, 255, 160);
constexpr int kBadgeHeight = 14;
// More than this shows as "99+"; the accessible name keeps the whole number.
constexpr qint64 kLargestShown = 99;

// A small rounded label that lets the clicks through to the menu entry under it.
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent)
        : QLabel(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAlignment(Qt::AlignCenter);
        QFont small = font();
        small.setPixelSize(10);
        setFont(small);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(kBadgeFrame);
        painter.setBrush(kBadgeFill);
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

PendingBadge::PendingBadge(QWidget* window, QWidget* menuEntry, Context context)
    : QObject(window)
    , m_context(std::move(context))
    , m_menuEntry(menuEntry)
    , m_badge(new BadgeLabel(window))
{
    m_badge->setObjectName(u"pendingBadge"_s);
    m_badge->hide();
    connect(&m_counter, &PendingCounter::counted, this, &PendingBadge::showTotal);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // After a first count that waited a time of its own, the counts follow at the interval.
        if (m_timer.intervalAsDuration() != m_interval)
            m_timer.start(m_interval);
        countNow();
    });
}

std::chrono::milliseconds PendingBadge::randomDelayWithin(std::chrono::milliseconds interval)
{
    return std::chrono::milliseconds(QRandomGenerator::global()->bounded(qMax<qint64>(interval.count(), 1)));
}

void PendingBadge::start(std::chrono::milliseconds interval)
{
    stop();
    if (interval.count() <= 0)
        return;
    m_on = true;
    m_interval = interval;
    const bool server = platform::isServer(
        platform::resolveConnectionString(m_context.connectionString(), m_context.programDir).backend);
    if (!server || !m_context.firstCountDelay) {
        countNow();
        m_timer.start(interval);
        return;
    }
    m_timer.start(std::clamp(m_context.firstCountDelay(interval), std::chrono::milliseconds(0), interval));
}

void PendingBadge::stop()
{
    m_on = false;
    m_timer.stop();
    m_counter.drop();
    showTotal(0);
}

void PendingBadge::countNow()
{
    // On a slow server a count may outlast the interval: one at a time is enough.
    if (!m_on || m_counter.counting())
        return;
    const QStringList postCodes = m_context.postCodes();
    if (postCodes.isEmpty()) {
        showTotal(0);
        return;
    }
    m_counter.start(m_context.connectionString(), m_context.programDir, postCodes, m_context.statementTimeout());
}

void PendingBadge::showCountedTotal(qint64 total)
{
    if (m_on)
        showTotal(total);
}

void PendingBadge::showTotal(qint64 total)
{
    m_total = qMax<qint64>(total, 0);
    if (m_total == 0) {
        m_badge->hide();
        m_badge->clear();
        m_badge->setAccessibleName(QString());
        m_menuEntry->setAccessibleDescription(QString());
        return;
    }
    const QString name = text::kBadgeName.arg(m_total);
    m_badge->setText(m_total > kLargestShown ? QString::number(kLargestShown) + u'+' : QString::number(m_total));
    m_badge->setAccessibleName(name);
    m_menuEntry->setAccessibleDescription(name);
    // At the entry's top right, over the end of the caption's box and clear of the next entry.
    const int width = qMax(kBadgeHeight, m_badge->fontMetrics().horizontalAdvance(m_badge->text()) + 8);
    const QRect entry = m_menuEntry->geometry();
    m_badge->setGeometry(entry.right() - 10, entry.top() - kBadgeHeight / 2 - 2, width, kBadgeHeight);
    m_badge->show();
    m_badge->raise();
}

} // namespace pending
