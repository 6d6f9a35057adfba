/*
 * Turns a help context number into the path of an HTML page and shows that page in one top-level
 * browser window. showHelp first checks that the page exists, then looks for an open window by its
 * object name and creates, fonts and places a new one only when there is none. Loading the page,
 * setting the title and raising the window happen on both paths, so a reused window keeps the size
 * and position the user gave it.
 */
#include "platform/ui/help_viewer.h"

#include "platform/core/errors.h"
#include "platform/core/install_layout.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>

namespace hostfw {

QString helpFolder()
{
    // The variable is read at each call, and one that is set but empty counts as unset.
    const QString env = qEnvironmentVariable("HOSTFW_HELP_DIR");
    return env.isEmpty() ? QString::fromStdString(dataFolder() + "/help") : env;
}

QString helpPagePath(int helpContext)
{
    // Context 120 gives <folder>/120.html; whether the page exists is left to the caller to check.
    return QDir(helpFolder()).filePath(QString::number(helpContext) + QStringLiteral(".html"));
}

namespace {

// Esc closes the help, as it does a dialog.
class HelpWindow : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Esc with a modifier still goes to the browser. Closing also destroys the window, because
        // showHelp sets WA_DeleteOnClose on it.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
};

// About 70 characters by 30 lines, beside the screen it explains where there is room, and
// always whole within the available screen, whatever the scale.
void placeOnScreen(QWidget& viewer, const QWidget* parent)
{
    const QScreen* screen = parent && parent->screen() ? parent->screen()
                                                        : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Room for the frame the window manager adds, unknown before the first show.
    const QSize frame(16, 40);
    // Measured in the viewer's own font, so the font has to be set before this runs.
    const QFontMetrics fm(viewer.font());
    const QSize wanted(fm.averageCharWidth() * 70, fm.lineSpacing() * 30);
    const QSize size = wanted.boundedTo(available.size() - frame);
    viewer.resize(size);
    QRect place(QPoint(), size + frame);
    const QWidget* window = parent ? parent->window() : nullptr;
    if (window && window->isVisible()) {
        const QRect beside = window->frameGeometry();
        place.moveTopLeft(QPoint(beside.right() - place.width() - 8, beside.top() + 40));
    } else {
        place.moveCenter(available.center());
    }
    // right() is left + width - 1, hence the + 1: on a screen from 0 to 1919 a place 716 wide may
    // start at 1204 at most. The size was bounded to the screen above, so the lower limit stays
    // below the upper one.
    place.moveLeft(qBound(available.left(), place.left(),
                          available.right() + 1 - place.width()));
    place.moveTop(qBound(available.top(), place.top(), available.bottom() + 1 - place.height()));
    viewer.move(place.topLeft());
}

} // namespace

void showHelp(int helpContext, QWidget* parent)
{
    const QString path = helpPagePath(helpContext);
    if (!QFileInfo::exists(path)) {
        hostfw::ShowError("Página de ajuda não encontrada para o contexto "
                              + std::to_string(helpContext) + ": " + path.toStdString() + ".");
        return;
    }
    // The window is looked up instead of kept in a pointer, since it deletes itself when closed.
    QTextBrowser* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer"))
            viewer = qobject_cast<QTextBrowser*>(w);
    if (!viewer) {
        // A window of its own, so the help stays open beside the screen it explains.
        viewer = new HelpWindow(nullptr);
        viewer->setObjectName(QStringLiteral("helpViewer"));
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setOpenExternalLinks(true);
        if (parent)
            viewer->setFont(parent->font());
        placeOnScreen(*viewer, parent);
    }
    // Set again at each call, because the help folder may differ from the one a reused window was
    // opened with.
    viewer->setSearchPaths({helpFolder()});
    viewer->setSource(QUrl::fromLocalFile(path));
    // The title comes from the loaded document, so this must follow setSource.
    viewer->setWindowTitle(QStringLiteral("Ajuda - ") + viewer->documentTitle());
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

} // namespace hostfw
