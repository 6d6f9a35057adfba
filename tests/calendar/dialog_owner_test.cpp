// The Qt dialogs of the host (not the scripted ones) over the real screens: each belongs to the
// window that asked for it, also right after another dialog of that window has closed.
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/busy_overlay.h"
#include "platform/ui/qt_host_ui.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace cmptest {
namespace {

// Runs `action` on the first modal window that `matches`, once it is open. A modal window still
// open at the deadline is closed, so a failing case fails instead of hanging.
void whenModal(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(10000);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && matches(modal);
        if (!found && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (found) {
            action(modal);
            return;
        }
        ADD_FAILURE() << "the dialog awaited did not open";
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(-1);
    });
    timer->start(5);
}

auto named(const char* name)
{
    return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
}

bool isMessageBox(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

// A message box as the host shows it: its owner and text, answered with its last button.
struct Box {
    QWidget* owner = nullptr;
    std::string text;
};
void answerLastButton(QWidget* w, Box& box)
{
    auto* message = qobject_cast<QMessageBox*>(w);
    box.owner = message->parentWidget();
    box.text = message->text().toStdString();
    message->buttons().back()->click();
}

void clickChild(QWidget* screen, const char* name)
{
    auto* button = screen->findChild<QAbstractButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

class DialogOwner : public CalendarScreenTest {
protected:
    void SetUp() override
    {
        CalendarScreenTest::SetUp();
        m_qtUi = std::make_unique<hostfw::QtHostUi>(&h().mainWindow());
        m_previous = hostfw::setHostUi(m_qtUi.get());
    }
    void TearDown() override
    {
        hostfw::setHostUi(m_previous);
        m_qtUi.reset();
        CalendarScreenTest::TearDown();
    }

private:
    std::unique_ptr<hostfw::QtHostUi> m_qtUi;
    hostfw::HostUi* m_previous = nullptr;
};

// The export's question comes after its preview has closed: it stays with the export screen,
// which stays in front, instead of going to the main window behind it.
TEST_F(DialogOwner, TheExportQuestionAfterThePreviewBelongsToTheExportScreen)
{
    open();
    QWidget* exportScreen = nullptr;
    bool previewShown = false;
    Box question;
    whenModal(named("frmExportCaleComp"), [&](QWidget* screen) {
        exportScreen = screen;
        clickChild(screen, "rbtTodas");
        clickChild(screen, "rbtTodasPeri");
        whenModal(named("frmPrevExporta"), [&](QWidget* preview) {
            previewShown = true;
            EXPECT_EQ(preview->parentWidget(), exportScreen);
            static_cast<QDialog*>(preview)->accept();
        });
        whenModal(isMessageBox, [&](QWidget* box) { answerLastButton(box, question); });
        clickChild(screen, "sbtImportExport");
        static_cast<QDialog*>(screen)->reject();
    });
    action("mnuExportar")->trigger();

    ASSERT_TRUE(previewShown);
    EXPECT_THAT(question.text, ::testing::HasSubstr("Deseja continuar?"));
    ASSERT_NE(exportScreen, nullptr);
    EXPECT_EQ(question.owner, exportScreen);
}

// The calendar screen's own messages belong to it, the first and one right after it closed.
TEST_F(DialogOwner, TheCalendarScreensMessagesBelongToIt)
{
    open();
    Box first;
    Box second;
    whenModal(isMessageBox, [&](QWidget* box) {
        answerLastButton(box, first);
        whenModal(isMessageBox, [&](QWidget* next) { answerLastButton(next, second); });
    });
    clearAndType("medCdPeriodicidade", "99");
    focus("speYear");
    QApplication::processEvents();
    EXPECT_EQ(first.text, "Periodicidade não cadastrada.");
    EXPECT_EQ(first.owner, form());
    // Export refused for a branch without calendar: a message that does not abort.
    clearAndType("medCdPeriodicidade", "01");
    clearAndType("medCdFilial", "0009");
    click("sbtExportar");
    QApplication::processEvents();
    EXPECT_EQ(second.text, "Filial não possui calendário de compras.");
    EXPECT_EQ(second.owner, form());
}

// The listing screen's validation message belongs to the listing screen.
TEST_F(DialogOwner, TheListingScreensMessagesBelongToIt)
{
    open();
    QWidget* listing = nullptr;
    Box refusal;
    whenModal(named("frmListCaleComp"), [&](QWidget* screen) {
        listing = screen;
        whenModal(isMessageBox, [&](QWidget* box) { answerLastButton(box, refusal); });
        clickChild(screen, "sbtPreview");
        static_cast<QDialog*>(screen)->reject();
    });
    click("sbtImprimir");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(refusal.text, "Filial deve ser informada.");
    EXPECT_EQ(refusal.owner, listing);
}

} // namespace
} // namespace cmptest
