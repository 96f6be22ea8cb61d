/*
 * Draws one module tile and turns its mouse and keyboard input into signals. DrawModuleTile lays
 * out the name in twips; it is converted to pixels at 15 twips per pixel and painted in white over
 * the shared tile picture, with the failure note and a press or focus frame drawn on top. A left
 * press followed by a release inside the tile, Space, Return, Enter or press() emits clicked with
 * the tile's index, and every mouse move over it emits hovered. setState and markUpdateFailed
 * change what is painted, and setState also changes the accessible name.
 */
#include "ModuleTile.h"

#include "TilePicture.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace modules {

namespace {

// Caption layout works in twips and painting in pixels; dividing by this converts between them,
// e.g. 1620 × 1305 twips is the 108 × 87 pixel tile.
constexpr double kTwipsPerPixel = 15.0;

QFont tileFont(const QFont& base, double points)
{
    QFont font = base;
    // Several families are given, so the font falls back to the next one when the first is not
    // installed.
    font.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
    font.setPointSizeF(points);
    return font;
}

} // namespace

ModuleTile::ModuleTile(int index, const QString& name, TileState state, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_name(name)
    , m_state(state)
{
    kit::installPressableAccessibility();
    setObjectName(u"Picture1_"_s + QString::number(index));
    setFixedSize(108, 87);
    setFont(tileFont(font(), 10.5));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    updateAccessibleName();
}

void ModuleTile::setState(TileState state)
{
    m_state = state;
    // The accessible name and the painted picture both depend on the state.
    updateAccessibleName();
    update();
}

void ModuleTile::markUpdateFailed()
{
    m_updateFailed = true;
    update();
}

void ModuleTile::updateAccessibleName()
{
    setAccessibleName(m_state == TileState::NeedsUpdate ? m_name + u"（需要更新）"_s : m_name);
}

QList<TileLine> ModuleTile::captionLines() const
{
    const QFontMetricsF metrics(font());
    // DrawModuleTile gets widths and the line height in twips, so the positions it returns are in
    // twips too, and paintEvent divides them back.
    return DrawModuleTile(
        m_name, [&metrics](const QString& piece) { return metrics.horizontalAdvance(piece) * kTwipsPerPixel; },
        metrics.height() * kTwipsPerPixel);
}

void ModuleTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, tilePicture(m_state == TileState::NeedsUpdate, devicePixelRatioF()));

    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(Qt::white);
    // Each line's position is its top-left corner; adding the ascent turns it into the baseline
    // that drawText expects.
    for (const TileLine& line : captionLines())
        painter.drawText(line.position / kTwipsPerPixel + QPointF(0, metrics.ascent()), line.text);

    if (m_updateFailed) {
        const QFont small = tileFont(font(), 8);
        painter.setFont(small);
        painter.setPen(QColor(255, 0, 0));
        // (510, 1050) twips is (34, 70) pixels, below the name.
        painter.drawText(QPointF(510, 1050) / kTwipsPerPixel + QPointF(0, QFontMetricsF(small).ascent()),
                         u"更新失败"_s);
    }
    // While a press is held, the pressed frame replaces the focus frame.
    if (m_pressed) {
        painter.setPen(QPen(QColor(0, 0, 0, 120), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    } else if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

void ModuleTile::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_pressed = true;
    update();
}

void ModuleTile::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release counts only after a press on this tile. mouseDoubleClickEvent never sets
    // m_pressed, so the release that ends a double-click emits nothing.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(m_index);
}

void ModuleTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the two has started the download or the module; the second press arms nothing, so that its
    // release does not act again (QWidget would treat it as a press).
    event->accept();
}

void ModuleTile::press()
{
    Q_EMIT clicked(m_index);
}

void ModuleTile::mouseMoveEvent(QMouseEvent* event)
{
    // Taken here: a movement over the page between tiles is what closes the download panel.
    event->accept();
    Q_EMIT hovered(m_index);
}

void ModuleTile::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Holding a key sends auto-repeats; only the first press emits, so one hold acts once.
        if (!event->isAutoRepeat())
            Q_EMIT clicked(m_index);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace modules
