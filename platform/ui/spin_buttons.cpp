/*
 * Names, configures and arranges the parts of an editor with two stacked arrow buttons; connecting
 * the buttons to an action is left to the caller.
 */
#include "platform/ui/spin_buttons.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace hostfw {

void layOutWithSpinButtons(QWidget* owner, QWidget* edit, QToolButton* up, QToolButton* down)
{
    edit->setObjectName(QStringLiteral("edit"));
    up->setObjectName(QStringLiteral("up"));
    down->setObjectName(QStringLiteral("down"));
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    // Arrows have no caption: a screen reader says what they do.
    up->setAccessibleName(QStringLiteral("Aumentar"));
    down->setAccessibleName(QStringLiteral("Diminuir"));
    for (QToolButton* b : {up, down}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        // Two buttons of 11 pixels without spacing make a column 22 pixels high.
        b->setFixedSize(16, 11);
        b->setIconSize(QSize(7, 5));
    }
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(up);
    buttons->addWidget(down);
    // The layout installs itself on the owner, which must not have one yet, and makes the three
    // widgets its children.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // The stretch of 1 gives spare width to the editor.
    layout->addWidget(edit, 1);
    layout->addLayout(buttons);
}

} // namespace hostfw
