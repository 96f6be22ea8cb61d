#pragma once

#include "Catalogue.h"
#include "shell/Widgets.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>

namespace modules {

// One line of a tile's caption, placed in twips from the tile's top-left corner.
struct TileLine {
    QString text;
    QPointF position;

    bool operator==(const TileLine&) const = default;
};

// Lays out a module name on a tile: centred on one line when it fits within the width less 240 twips, else cut
// into pieces of equal length in characters (a character outside the Basic Multilingual Plane, two UTF-16 code units,
// is never cut in two), centred as a block, every line starting where the first is centred.
QList<TileLine> DrawModuleTile(const QString& text, const std::function<double(const QString&)>& widthOf,
                               double lineHeight, double innerWidth = 1620, double innerHeight = 1305);

// Picture1: a module's tile, 1620 × 1305 twips, its name in white on the tile picture. A push button to assistive
// technology, named by its module (and 需要更新 while it needs an update); a double-click is one click.
class ModuleTile : public QWidget, public shell::Pressable {
    Q_OBJECT

public:
    ModuleTile(int index, const QString& name, TileState state, QWidget* parent = nullptr);

    int index() const { return m_index; }
    QString name() const { return m_name; }
    TileState state() const { return m_state; }
    void setState(TileState state);
    bool pressed() const { return m_pressed; }
    bool updateFailed() const { return m_updateFailed; }
    // After a failed download with the old program still there: "更新失败" in small red letters under the name.
    void markUpdateFailed();
    QList<TileLine> captionLines() const;
    void press() override;

Q_SIGNALS:
    void hovered(int index);
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateAccessibleName();

    int m_index;
    QString m_name;
    TileState m_state;
    bool m_pressed = false;
    bool m_updateFailed = false;
};

} // namespace modules
