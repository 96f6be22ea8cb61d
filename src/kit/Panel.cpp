/*
 * Makes a panel's frame, hidden and in the panel colours, when the window is made. The title, the
 * close mark and the subclass's contents are made later, once, by build(). setVisible(true) calls
 * build() before the frame appears, so a shown panel always has its parts.
 */
#include "Panel.h"

#include "PanelParts.h"
#include "Widgets.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace kit {

Panel::Panel(QWidget* window, Look look)
    : QFrame(window)
    , m_look(std::move(look))
{
    setObjectName(m_look.name);
    setGeometry(m_look.place);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    palette.setColor(QPalette::WindowText, kPanelText);
    setPalette(palette);
    // Stays hidden until setVisible(true), which builds the parts first.
    hide();
}

void Panel::build()
{
    if (m_built)
        return;
    // Set first: what the contents do while they are made (a control taking the focus) may show the panel.
    m_built = true;
    if (m_look.titleNumber != kNone) {
        m_title = makeLabel(this, indexed(u"Label3"_s, m_look.titleNumber), m_look.title, twips(300, 180, 5000, 375),
                            kPanelText);
        QFont font = m_title->font();
        font.setPointSizeF(11);
        font.setBold(true);
        m_title->setFont(font);
    }
    if (m_look.closeMarkNumber != kNone) {
        // width() is in pixels and twips() divides by 15. For a panel 600 px wide this gives 9000
        // - 480 = 8520 twips, so the mark sits at x 568 px and is 22 px wide, leaving 10 px to the
        // right edge.
        const QRect place = twips(width() * 15 - 480, 120, 330, 330);
        m_closeMark = makeClickLabel(this, indexed(u"Label4"_s, m_look.closeMarkNumber), u"X"_s, place, kPanelText);
        m_closeMark->setAccessibleName(u"关闭"_s);
        connect(m_closeMark, &ClickLabel::clicked, this, &Panel::closeRequested);
    }
    buildContents();
}

bool Panel::containsFocus() const
{
    return kit::containsFocus(this);
}

void Panel::setVisible(bool visible)
{
    if (visible)
        build();
    // build() has already run at this point, so the panel never shows without its contents.
    QFrame::setVisible(visible);
}

} // namespace kit
