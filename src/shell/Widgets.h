#pragma once

#include <QLabel>
#include <QProxyStyle>
#include <QRect>
#include <QWidget>

namespace shell {

// The window is laid out in twips, 15 to a logical pixel.
inline QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

// A position in logical pixels as whole twips.
inline int toTwips(qreal pixels)
{
    return qRound(pixels * 15.0);
}

// A caption that acts as a button: clicked with the left mouse button, or with Space or Enter when it has the
// keyboard focus. Its accessible name follows its caption.
class ClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickLabel(const QString& caption, QWidget* parent = nullptr);
    void setCaption(const QString& caption);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A drawn shape behind other controls: the menu highlight, the frames of the buttons.
class ShapeWidget : public QWidget {
public:
    ShapeWidget(const QColor& fill, const QColor& border, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    int m_radius;
};

// Password boxes show every typed character as "@".
class MaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

} // namespace shell
