#include "platform/ui/qt_host_ui.h"

#include "platform/ui/busy_overlay.h"
#include "platform/ui/title_fit.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

using hostfw::QtHostUi;
using hostfw::titleBarWidth;

namespace {

TEST(QtHostUiTest, BusyIndicatorNestsThroughTheHostRoutines)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    QtHostUi ui(&main);
    // The host is a local object, so the previous one has to be put back before this test returns,
    // or the routines would keep a pointer to a destroyed host.
    hostfw::HostUi* previous = hostfw::setHostUi(&ui);
    {
        hostfw::BusyScope outer(0);
        {
            hostfw::BusyScope inner(6, "Recebendo Calendário de Compras do Servidor...");
            EXPECT_TRUE(ui.busyOverlay()->isVisible());
            EXPECT_EQ(ui.busyOverlay()->text(),
                      QStringLiteral("Recebendo Calendário de Compras do Servidor..."));
        }
        // Leaving the inner scope ends only its own part; the overlay stays until the outer scope
        // ends too.
        EXPECT_TRUE(ui.busyOverlay()->isVisible());
    }
    EXPECT_FALSE(ui.busyOverlay()->isVisible());
    hostfw::setHostUi(previous);
}

TEST(QtHostUiTest, BusyIndicatorIsHiddenWhenAnErrorLeavesTheScope)
{
    QWidget main;
    main.show();
    QtHostUi ui(&main);
    hostfw::HostUi* previous = hostfw::setHostUi(&ui);
    try {
        hostfw::BusyScope busy(1);
        // Unwinding destroys the scope before the handler is entered, so it is the destructor of
        // BusyScope that has to hide the overlay.
        throw std::runtime_error("lost connection");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(ui.busyOverlay()->isVisible());
    hostfw::setHostUi(previous);
}

// A message box sizes itself to its text: a short text left the window manager no room for
// "Confirmação — Compras". Every dialog of the host is as wide as its whole title.
TEST(QtHostUiTest, DialogTitlesShowWhole)
{
    QWidget main;
    main.show();
    QtHostUi ui(&main);
    // The display name belongs to the whole application, so it is kept here and put back for the
    // tests that follow.
    const QString previousName = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName("Compras");
    const struct {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        {"confirmation", [&] { ui.showMessage("Confirma?", hostfw::DialogType::Confirmation,
                                              hostfw::mbYes | hostfw::mbNo, 0); }},
        {"error", [&] { ui.showError("Falhou."); }},
        {"alert", [&] { ui.alert("Ok?", hostfw::DialogType::Warning, {"Sim", "Não"}); }},
        {"prompt", [&] { ui.prompt("Título do Relatório", "Informe:", ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // If no modal dialog is found, the ASSERT in the timer reports it, and 0 against -1 keeps
        // the last check from adding a second failure.
        int width = 0;
        int needed = -1;
        // Queued before the dialog opens, because open() does not return until the dialog is
        // closed.
        QTimer::singleShot(0, &main, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            width = dialog->width();
            needed = titleBarWidth(*dialog, dialog->windowTitle());
            // A message box is closed by clicking its first button and any other dialog by
            // rejecting it; either way open() returns and the width can be compared.
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                box->buttons().front()->click();
            else
                dialog->reject();
        });
        c.open();
        EXPECT_GE(width, needed);
    }
    QApplication::setApplicationDisplayName(previousName);
}

// Runs the action on the modal dialog as soon as it is open; a dialog the action did not
// close is closed without an answer a little later, so a failing case does not hang.
void whenModal(std::function<void(QWidget*)> action)
{
    // The action is captured by value, since the timer fires after whenModal has returned.
    QTimer::singleShot(0, [action] {
        // QPointer turns null when the dialog is destroyed, so the later timer leaves a dialog
        // that is already gone alone.
        QPointer<QDialog> modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_FALSE(modal.isNull());
        action(modal);
        QTimer::singleShot(1000, [modal] {
            if (modal)
                modal->done(-1);
        });
    });
}

TEST(QtHostUiTest, ConfirmationClosedWithEscOrTheCloseBoxAnswersTheLastButton)
{
    QWidget main;
    main.show();
    QtHostUi ui(&main);
    const std::vector<std::string> captions = {"Sim", "Não"};
    const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
        {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"close box", [](QWidget* box) { box->close(); }},
        {"Enter", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }},
    };
    // In the order of the ways above: Esc and the close box answer 11, the last caption, and Enter
    // answers 10, the first.
    const int expected[] = {11, 11, 10};
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(ways[i].first);
        whenModal(ways[i].second);
        EXPECT_EQ(ui.alert("Deseja continuar?", hostfw::DialogType::Confirmation, captions),
                  expected[i]);
    }
}

// A save dialog opens where the last file of its kind was saved: each extension its own folder,
// kept in the data folder's store across a restart; a folder gone since falls back to the
// user's documents.
TEST(QtHostUiTest, SaveDialogsOpenWhereTheLastFileOfTheirKindWasSaved)
{
    QTemporaryDir data;
    QTemporaryDir files;
    ASSERT_TRUE(data.isValid() && files.isValid());
    const QString a = files.filePath("A");
    const QString b = files.filePath("B");
    const QString c = files.filePath("C");
    for (const QString& folder : {a, b, c})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString store = data.filePath("folders.ini");
    // The user's documents, or his home folder where there is no such folder.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    documents = QDir(QDir(documents).exists() ? documents : QDir::homePath()).absolutePath();
    QWidget main;
    main.show();

    // Saves a file of that kind: where the dialog opened, and the answer (a folder to save the
    // file in, or empty to cancel).
    auto save = [&](hostfw::QtHostUi& ui, const char* extension, const QString& into) {
        QString opened;
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            opened = dialog->directory().absolutePath();
            if (into.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(into + "/saved." + extension);
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
        const auto path = ui.askSavePath("Salvar", std::string("relatorio.") + extension,
                                         extension);
        EXPECT_EQ(path.has_value(), !into.isEmpty());
        return opened;
    };

    {
        hostfw::QtHostUi ui(&main);
        ui.setSaveFolders(hostfw::SaveFolders(store));
        EXPECT_EQ(save(ui, "pdf", a), documents) << "nothing kept yet";
        EXPECT_EQ(save(ui, "pdf", {}), a);
        EXPECT_EQ(save(ui, "xlsx", b), documents) << "its own kind";
        EXPECT_EQ(save(ui, "pdf", {}), a) << "a cancelled dialog keeps the folder";
        EXPECT_EQ(save(ui, "csv", c), documents);
    }
    ASSERT_TRUE(QDir(c).removeRecursively());
    // A new start on the same data folder.
    hostfw::QtHostUi ui(&main);
    ui.setSaveFolders(hostfw::SaveFolders(store));
    EXPECT_EQ(save(ui, "pdf", {}), a);
    EXPECT_EQ(save(ui, "xlsx", {}), b);
    EXPECT_EQ(save(ui, "csv", {}), documents) << "its folder is gone";
}

} // namespace
