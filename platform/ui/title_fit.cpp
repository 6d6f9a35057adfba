#include "platform/ui/title_fit.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

namespace hostfw {

int titleBarWidth(const QWidget& window, const QString& title)
{
    QString shown = title;
    const QString app = QGuiApplication::applicationDisplayName();
    if (!app.isEmpty() && !shown.contains(app))
        shown += shown.isEmpty() ? app : QStringLiteral(" \u2014 ") + app;
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics fm(font);
    // Window managers draw titles somewhat larger than the widgets' font; the icon and the
    // three buttons take about a line height each, with margins.
    const int width = fm.horizontalAdvance(shown) * 6 / 5 + fm.height() * 6;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? qMin(width, screen->availableGeometry().width()) : width;
}

void fitTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = titleBarWidth(box, box.windowTitle());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void fitTitle(QInputDialog& dialog)
{
    // Its line edit exists once a text value is set; the dialog's own minimum is its layout's.
    auto* edit = dialog.findChild<QLineEdit*>();
    if (!edit)
        return;
    const QStyle* style = dialog.style();
    const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin)
                        + style->pixelMetric(QStyle::PM_LayoutRightMargin);
    edit->setMinimumWidth(
        qMax(edit->minimumWidth(), titleBarWidth(dialog, dialog.windowTitle()) - margins));
}

} // namespace hostfw
