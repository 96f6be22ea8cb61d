/*
 * Paints the window's background and the small pictures used on controls. paintBackground lays
 * down a diagonal sky gradient, a soft glow, three translucent hill layers from drawHills, then
 * the title, the translucent panel shapes and the welcome text, all at fixed coordinates inside
 * the 911 × 568 logical area. drawMark is shared by the title and the welcome area. pageMark
 * paints on a transparent pixmap made by canvas. paintBackground and drawMark save and restore the
 * painter, so the caller's pen, brush and font are unchanged afterwards.
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kit::artwork {

namespace {

// Every coordinate in paintBackground is laid out for this size, in logical pixels.
constexpr QSize kWindowSize(911, 568);

// Layers of hills in morning mist along the bottom of the window.
void drawHills(QPainter& p)
{
    // Per layer: baseline y, wave height, phase offset and white alpha. Later layers sit lower and
    // are more opaque, so nearer hills cover farther ones.
    const struct {
        int base;
        int amplitude;
        qreal phase;
        int alpha;
    } layers[] = {{430, 38, 0.0, 20}, {470, 30, 1.7, 26}, {510, 22, 3.1, 34}};
    for (const auto& layer : layers) {
        QPainterPath hills;
        hills.moveTo(0, kWindowSize.height());
        // Samples every 8 pixels (x = 0, 8, … 904). The path then runs to the bottom-right corner
        // and closes along the bottom edge.
        for (int x = 0; x <= kWindowSize.width(); x += 8) {
            const qreal t = x / 140.0 + layer.phase;
            // The weights 0.6 and 0.4 add up to 1, so y stays within base ± amplitude. For the
            // first layer that is 392 to 468.
            const qreal y = layer.base - layer.amplitude * (0.6 * std::sin(t) + 0.4 * std::sin(2.3 * t + 0.7));
            hills.lineTo(x, y);
        }
        hills.lineTo(kWindowSize.width(), kWindowSize.height());
        hills.closeSubpath();
        p.fillPath(hills, QColor(255, 255, 255, layer.alpha));
    }
}

} // namespace

QPixmap canvas(QSize size, qreal devicePixelRatio)
{
    // QPixmap's size is in device pixels. For example, 20 × 20 at ratio 2 gives 40 × 40, and
    // setDevicePixelRatio maps it back to 20 × 20 logical.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawMark(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales with the box: a 32-wide box gets a pen about 2.3 wide.
    p.setPen(QPen(color, box.width() / 14.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
    const qreal w = box.width();
    const QPointF o = box.topLeft();
    QPainterPath peaks;
    // Both coordinates are fractions of the width, so the mark scales with box and keeps its shape
    // only in a square box.
    peaks.moveTo(o + QPointF(0.18 * w, 0.66 * w));
    peaks.lineTo(o + QPointF(0.42 * w, 0.34 * w));
    peaks.lineTo(o + QPointF(0.56 * w, 0.52 * w));
    peaks.lineTo(o + QPointF(0.66 * w, 0.40 * w));
    peaks.lineTo(o + QPointF(0.84 * w, 0.66 * w));
    p.drawPath(peaks);
    p.drawLine(o + QPointF(0.26 * w, 0.76 * w), o + QPointF(0.74 * w, 0.76 * w));
    p.restore();
}

void paintBackground(QPainter& p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, kWindowSize.width(), kWindowSize.height());
    sky.setColorAt(0.0, QColor(20, 62, 104));
    sky.setColorAt(0.55, QColor(30, 94, 128));
    sky.setColorAt(1.0, QColor(44, 128, 136));
    p.fillRect(QRect(QPoint(0, 0), kWindowSize), sky);

    // With centre (700, 40) and radius 420, the glow's bounding square is (280, −380) with side
    // 840, which is the rectangle filled below.
    QRadialGradient glow(QPointF(700, 40), 420);
    glow.setColorAt(0.0, QColor(255, 255, 255, 40));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    // Only the glow's own square: beyond its radius it adds nothing.
    p.fillRect(QRect(QPoint(0, 0), kWindowSize).intersected(QRect(280, -380, 840, 840)), glow);
    drawHills(p);

    // Title: the mark and the product's name.
    drawMark(p, QRectF(16, 8, 32, 32), QColor(255, 255, 255, 235));
    QFont title = p.font();
    title.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
    // Regular weight: a bold face of the CJK font would be one more large font file to load at start-up.
    title.setPixelSize(22);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(56, 6, 100, 36), Qt::AlignVCenter | Qt::AlignLeft, u"澄岚MIS"_s);

    // The menu bar's band, the left column and the content area.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 32, 58, 70));
    p.drawRoundedRect(QRectF(262, 48, 640, 26), 13, 13);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(QRectF(10, 58, 226, 476), 10, 10);
    // Drawn first and offset by 2–3 pixels, this dark shape shows as a shadow under the light
    // content area drawn next.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(246, 79, 649, 459), 8, 8);
    p.setBrush(QColor(245, 248, 250, 240));
    p.drawRoundedRect(QRectF(244, 76, 649, 459), 8, 8);

    // What the content area shows until somebody logs in.
    drawMark(p, QRectF(528, 190, 80, 80), QColor(30, 94, 128, 60));
    QFont welcome = title;
    welcome.setPixelSize(22);
    p.setFont(welcome);
    p.setPen(QColor(30, 78, 110));
    p.drawText(QRectF(244, 290, 649, 40), Qt::AlignCenter, u"欢迎使用澄岚MIS"_s);
    QFont hint = welcome;
    hint.setPixelSize(13);
    p.setFont(hint);
    p.setPen(QColor(96, 118, 134));
    p.drawText(QRectF(244, 332, 649, 24), Qt::AlignCenter, u"请在左侧输入编号或昵称和登录密码"_s);
    p.restore();
}

QPixmap pageMark(bool next, qreal devicePixelRatio)
{
    QPixmap pixmap = canvas(QSize(20, 20), devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 94, 128));
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For next, the arms sit at x 8.5 and the tip at 12.5, so the chevron points right. The
    // previous mark mirrors this about x = 10.
    const qreal x = next ? 8.5 : 11.5;
    const qreal tip = next ? 12.5 : 7.5;
    p.drawPolyline(QPolygonF{{x, 6}, {tip, 10}, {x, 14}});
    return pixmap;
}

} // namespace kit::artwork
