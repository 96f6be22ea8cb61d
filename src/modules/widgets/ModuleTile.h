#pragma once

#include "kit/Widgets.h"
#include "modules/Catalogue.h"
#include "modules/TileText.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace modules {

// A module's tile, 1620 × 1305 twips, its name in white on the tile picture. A push button to assistive
// technology, named by its module (and 需要更新 while it needs an update); a double-click is one click.
class ModuleTile : public QWidget, public kit::Pressable {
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
