/*
 * Answers the host's requests for messages, picks, prompts, save paths and busy states with Qt
 * dialogs and an overlay. The dialog methods share one path: pause the overlay, build the dialog
 * on the window dialogParent finds, run it and translate the outcome into the host's codes or an
 * empty optional. The overlay is held through a pointer that clears itself, as the main window may
 * destroy it first. Save folders are remembered by extension between calls.
 */
#include "platform/ui/qt_host_ui.h"

#include "platform/ui/busy_overlay.h"
#include "platform/ui/mdi_registry.h"
#include "platform/ui/pick_list_dialog.h"
#include "platform/ui/title_fit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <utility>

namespace hostfw {

namespace {

// The switch has no default branch; a value outside the enumeration falls through to no icon.
QMessageBox::Icon iconOf(hostfw::DialogType type)
{
    switch (type) {
    case hostfw::DialogType::Warning: return QMessageBox::Warning;
    case hostfw::DialogType::Error: return QMessageBox::Critical;
    case hostfw::DialogType::Information: return QMessageBox::Information;
    case hostfw::DialogType::Confirmation: return QMessageBox::Question;
    case hostfw::DialogType::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// A custom dialog has no caption of its own and shows the application's display name.
QString captionOf(hostfw::DialogType type)
{
    switch (type) {
    case hostfw::DialogType::Warning: return QStringLiteral("Aviso");
    case hostfw::DialogType::Error: return QStringLiteral("Erro");
    case hostfw::DialogType::Information: return QStringLiteral("Informação");
    case hostfw::DialogType::Confirmation: return QStringLiteral("Confirmação");
    case hostfw::DialogType::Custom: break;
    }
    return QApplication::applicationDisplayName();
}

// Ties a host button bit to its caption, its Qt role and the result returned when it is clicked.
struct ButtonKind {
    hostfw::MsgButton button;
    const char* text;
    QMessageBox::ButtonRole role;
    int result;
};

// The order matters: showMessage walks it from the top and makes the first requested button the
// default, so mbYes with mbNo defaults to "Sim".
const ButtonKind kButtons[] = {
    {hostfw::mbYes, "Sim", QMessageBox::YesRole, hostfw::mrYes},
    {hostfw::mbNo, "Não", QMessageBox::NoRole, hostfw::mrNo},
    {hostfw::mbOK, "OK", QMessageBox::AcceptRole, hostfw::mrOk},
    {hostfw::mbCancel, "Cancelar", QMessageBox::RejectRole, hostfw::mrCancel},
    {hostfw::mbAbort, "Abortar", QMessageBox::DestructiveRole, hostfw::mrAbort},
    {hostfw::mbRetry, "Repetir", QMessageBox::AcceptRole, hostfw::mrRetry},
    {hostfw::mbIgnore, "Ignorar", QMessageBox::AcceptRole, hostfw::mrIgnore},
};

// The busy overlay must not cover a dialog's wait: hide it while the dialog is open.
class OverlayPause {
public:
    // Only an overlay visible now is hidden and later restored. When pauses nest, the inner one
    // finds it already hidden and leaves the restoring to the outer one.
    explicit OverlayPause(BusyOverlay* overlay) : m_overlay(overlay)
    {
        m_wasVisible = m_overlay && m_overlay->isVisible();
        if (m_wasVisible)
            m_overlay->hide();
    }
    ~OverlayPause()
    {
        // The busy state may have ended while the dialog was open; a depth of 0 then keeps the
        // overlay hidden.
        if (m_wasVisible && m_overlay && m_overlay->depth() > 0)
            m_overlay->show();
    }
    OverlayPause(const OverlayPause&) = delete;
    OverlayPause& operator=(const OverlayPause&) = delete;

private:
    BusyOverlay* m_overlay;
    bool m_wasVisible = false;
};

} // namespace

QtHostUi::QtHostUi(QWidget* mainWindow)
    : m_mainWindow(mainWindow), m_overlay(new BusyOverlay(mainWindow))
{
}

QtHostUi::~QtHostUi()
{
    delete m_overlay.data(); // owned by the main window too; QPointer knows when it went first
}

// A dialog belongs to the window that asked for it. The active window is no guide: it is
// empty between a dialog closing and the window manager activating the window below, and a
// box parented to the main window then takes a modal screen's place in front. The asker is:
// the top modal window (a screen run modally, or a dialog of it); else the screen of the main
// window's MDI area that holds the focus, or the current one; else the active window; else
// the main window.
QWidget* QtHostUi::dialogParent() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // The registered MDI area counts only when it lies in this object's main window.
    if (QMdiArea* mdi = mdiArea(); mdi && m_mainWindow && mdi->window() == m_mainWindow) {
        // Climbs from the focused widget to the sub-window around it and returns the screen
        // inside, not the frame. A focus outside the MDI area finds none and leaves the choice to
        // the current sub-window.
        for (QWidget* w = m_mainWindow->focusWidget(); w && w != mdi; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && sub->widget())
                return sub->widget();
        if (QMdiSubWindow* sub = mdi->currentSubWindow(); sub && sub->widget())
            return sub->widget();
    }
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_mainWindow.data();
}

void QtHostUi::showError(const std::string& text)
{
    showMessage(text, hostfw::DialogType::Error, hostfw::mbOK, 0);
}

int QtHostUi::showMessage(const std::string& text, hostfw::DialogType type, unsigned buttons,
                          int)
{
    // Declared before the box, so it is destroyed after it and the overlay returns only once the
    // box is gone.
    OverlayPause pause(m_overlay);
    QMessageBox box(iconOf(type), captionOf(type), QString::fromStdString(text),
                    QMessageBox::NoButton, dialogParent());
    std::vector<std::pair<QAbstractButton*, int>> results;
    // An empty mask would leave the box without a button of its own, so it counts as OK.
    if (buttons == 0)
        buttons = hostfw::mbOK;
    for (const ButtonKind& kind : kButtons) {
        if (!(buttons & kind.button))
            continue;
        QPushButton* b = box.addButton(QString::fromUtf8(kind.text), kind.role);
        results.emplace_back(b, kind.result);
        if (results.size() == 1)
            box.setDefaultButton(b);
    }
    fitTitle(box);
    box.exec();
    // The answer is found by button pointer, as the buttons are custom ones; mrCancel stands for a
    // close that clicked none of them.
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    return hostfw::mrCancel;
}

int QtHostUi::alert(const std::string& text, hostfw::DialogType type,
                    const std::vector<std::string>& captions)
{
    OverlayPause pause(m_overlay);
    QMessageBox box(iconOf(type), captionOf(type), QString::fromStdString(text),
                    QMessageBox::NoButton, dialogParent());
    std::vector<QAbstractButton*> buttons;
    for (const std::string& caption : captions)
        buttons.push_back(box.addButton(QString::fromStdString(caption),
                                        QMessageBox::AcceptRole));
    // At least one button is guaranteed here, which front() and back() below rely on.
    if (buttons.empty())
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    fitTitle(box);
    // Esc and the close box answer with the last button, the "Não" of a confirmation.
    box.setEscapeButton(buttons.back());
    box.exec();
    // The answer depends on position, not caption: clicking the second of three gives
    // alertButton(1), and two equal captions stay distinct.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return hostfw::alertButton(int(i));
    return hostfw::alNone;
}

std::optional<int> QtHostUi::pickOne(const std::string& title, const hostfw::ListTable& table)
{
    OverlayPause pause(m_overlay);
    PickListDialog dialog(QString::fromStdString(title), table, false, {}, dialogParent());
    // OK can be pressed when a search has left no current row, so an accepted dialog may still
    // mean no pick.
    if (dialog.exec() != QDialog::Accepted || dialog.currentRow() < 0)
        return std::nullopt;
    return dialog.currentRow();
}

std::optional<std::vector<int>> QtHostUi::pickMany(const std::string& title,
                                                   const hostfw::ListTable& table,
                                                   const std::vector<int>& marked)
{
    OverlayPause pause(m_overlay);
    PickListDialog dialog(QString::fromStdString(title), table, true, marked, dialogParent());
    // Cancel gives an empty optional, while OK with nothing marked gives an empty vector; callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.markedRows();
}

std::optional<std::string> QtHostUi::prompt(const std::string& caption, const std::string& label,
                                            const std::string& initial)
{
    OverlayPause pause(m_overlay);
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setLabelText(QString::fromStdString(label));
    dialog.setTextValue(QString::fromStdString(initial));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    fitTitle(dialog);
    // A confirmed empty text is returned as an empty string, distinct from a cancelled prompt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtHostUi::askSavePath(const std::string& title,
                                                 const std::string& suggested,
                                                 const std::string& extension)
{
    OverlayPause pause(m_overlay);
    const QString ext = QString::fromStdString(extension);
    // Never a folder that is not there: the dialog would open wherever it was last.
    QString dir = m_saveFolders.folderFor(ext);
    // The folder is tried in three steps: the one remembered for this extension, the documents
    // folder, then the home folder if the choice is not an existing directory.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(dir).isDir())
        dir = QDir::homePath();
    // The extension comes without a dot: "pdf" makes the filter "PDF (*.pdf)".
    const QString path = QFileDialog::getSaveFileName(
        dialogParent(), QString::fromStdString(title),
        dir + "/" + QString::fromStdString(suggested),
        ext.toUpper() + QStringLiteral(" (*.") + ext + ")");
    if (path.isEmpty())
        return std::nullopt;
    // Remembered only after a file was chosen, so a cancelled dialog leaves the last folder as it
    // was.
    m_saveFolders.remember(ext, path);
    const QString suffix = "." + ext;
    // The suffix is added when missing, ignoring case: "vendas" becomes "vendas.pdf", while
    // "VENDAS.PDF" stays as typed.
    return (path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix).toStdString();
}

void QtHostUi::busyShow(int kind, const std::string& text)
{
    // After the main window has taken the overlay with it, busy calls do nothing.
    if (m_overlay)
        m_overlay->busyShow(kind, QString::fromStdString(text));
}

void QtHostUi::busyHide()
{
    if (m_overlay)
        m_overlay->busyHide();
}

void QtHostUi::runModal(hostfw::ModalForm& form)
{
    // The form runs its own loop; the pause restores the overlay on return and also when execModal
    // throws.
    OverlayPause pause(m_overlay);
    form.execModal();
}

} // namespace hostfw
