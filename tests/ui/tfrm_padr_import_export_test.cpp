/*
 * Exercises the import/export base form through a small subclass that counts handler calls and can
 * be made to fail in two ways. The tests show the form, or run it modally through the host, then
 * send real clicks and keys and compare the counters with what happened. Where a scripted host is
 * declared, it stands in for the user interface: errors raised in handlers and modal runs end up
 * in its lists. Such a host is declared before the form, so it is still there when the form is
 * destroyed.
 */
#include "platform/ui/tfrm_padr_import_export.h"

#include "platform/core/errors.h"
#include "platform/ui/tbutton_flat.h"
#include "tests/support/scripted_host_ui.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <stdexcept>

using hostfw::TfrmPadrImportExport;

namespace {

// The handlers keep plain counters instead of doing work. sbtImportExportClick always throws,
// which lets one button click check both that the handler ran and that its failure was caught.
class Form : public TfrmPadrImportExport {
public:
    int creates = 0;
    int activations = 0;
    int clicks = 0;
    bool failWith = false;
    void FormCreate() override
    {
        TfrmPadrImportExport::FormCreate();
        ++creates;
    }
    void FormActivate() override { ++activations; }
    void sbtImportExportClick() override
    {
        ++clicks;
        // The flag picks the kind of failure: a standard exception when true, the host's own abort
        // when false. Both have to reach the host as an error text.
        if (failWith)
            throw std::runtime_error("falhou");
        hostfw::AbortWith("abortado");
    }
};

TEST(TfrmPadrImportExportTest, HasTheBaseControlsWithTheProgressPanelHidden)
{
    Form f;
    f.show();
    for (const char* name : {"grbDadosRel", "panMenu", "panBotoes", "sbtImportExport",
                             "Image1", "Image2", "panProgresso", "pgbProgresso", "lblCodTela"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(f.findChild<QWidget*>(QString::fromUtf8(name)), nullptr);
    }
    EXPECT_TRUE(f.panBotoes->isAncestorOf(f.sbtImportExport));
    EXPECT_TRUE(f.panMenu->isAncestorOf(f.panBotoes));
    EXPECT_FALSE(f.panProgresso->isVisible());
    EXPECT_FALSE(f.Image1->isVisible());
    // Both images must have loaded their pictures, even though Image1 is hidden at this point.
    EXPECT_FALSE(f.Image1->pixmap().isNull());
    EXPECT_FALSE(f.Image2->pixmap().isNull());
    // The input box is to the left of the button column.
    EXPECT_LT(f.grbDadosRel->geometry().right(), f.panMenu->geometry().left());
}

TEST(TfrmPadrImportExportTest, CreatesOnceAndActivatesAtFirstShowAndEachActivation)
{
    Form f;
    f.create();
    // The second create() has to be a no-op, so the count stays at 1, and creating alone must not
    // activate.
    f.create();
    EXPECT_EQ(f.creates, 1);
    EXPECT_EQ(f.activations, 0);
    f.show();
    EXPECT_EQ(f.activations, 1);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(f.activations, 1) << "the first show was that activation";

    // Another window has to take the activation first, otherwise activating the form again would
    // be no change and the count would stay at 1.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(f.activations, 2);
}

TEST(TfrmPadrImportExportTest, TheActionButtonRunsGuarded)
{
    hostfw::test::ScriptedHostUi ui;
    Form f;
    f.show();
    QTest::mouseClick(f.sbtImportExport, Qt::LeftButton);
    EXPECT_EQ(f.clicks, 1);
    f.failWith = true;
    QTest::mouseClick(f.sbtImportExport, Qt::LeftButton);
    EXPECT_EQ(f.clicks, 2);
    // The list follows the order of the clicks: the abort came first with failWith false, then the
    // exception. Neither closed the form.
    ASSERT_EQ(ui.errors().size(), 2u);
    EXPECT_EQ(ui.errors()[0], "abortado");
    EXPECT_EQ(ui.errors()[1], "falhou");
    EXPECT_TRUE(f.isVisible());
}

TEST(TfrmPadrImportExportTest, TheActionRunsFromTheKeyboardWhileItsButtonIsEnabled)
{
    hostfw::test::ScriptedHostUi ui;
    Form f;
    auto* field = new QLineEdit(f.grbDadosRel);
    f.dataLayout()->addWidget(field);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus starts at the inputs";

    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(QApplication::focusWidget(), field) << "Ctrl+Enter leaves the focus where it is";

    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), f.sbtImportExport) << "Tab stops on the button";
    QTest::keyClick(f.sbtImportExport, Qt::Key_Return);
    QTest::keyClick(f.sbtImportExport, Qt::Key_Space);
    // One click came from Ctrl+Enter in the field, one from Return and one from Space on the
    // button, which makes 3.
    EXPECT_EQ(f.clicks, 3);

    field->setFocus(Qt::TabFocusReason);
    f.sbtImportExport->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.clicks, 3) << "a disabled action's key does nothing";
}

TEST(TfrmPadrImportExportTest, RunsModallyThroughTheHost)
{
    hostfw::test::ScriptedHostUi ui;
    Form f;
    f.setObjectName(QStringLiteral("frmTeste"));
    bool visibleInScript = false;
    // The script runs while the form is modal, so it is the only place where the form can be seen
    // visible; after runModal returns it is hidden again.
    ui.modalScripts.push_back([&](hostfw::ModalForm& form) {
        visibleInScript = dynamic_cast<QWidget&>(form).isVisible();
    });
    hostfw::hostUi().runModal(f);
    EXPECT_TRUE(visibleInScript);
    EXPECT_FALSE(f.isVisible());
    // The test never calls create() itself, so the count of 1 comes from the modal run.
    EXPECT_EQ(f.creates, 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "frmTeste");
}

TEST(TfrmPadrImportExportTest, F1OpensTheHelpPageOfTheContext)
{
    hostfw::test::ScriptedHostUi ui;
    Form f;
    f.helpContext = 10401102;
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_F1);
    QTextBrowser* viewer = nullptr;
    // The viewer is a window of its own and not a child of the form, so it has to be looked for
    // among the top-level widgets by object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer") && w->isVisible())
            viewer = qobject_cast<QTextBrowser*>(w);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->source().toLocalFile().endsWith(QStringLiteral("10401102.html")));
    EXPECT_TRUE(ui.errors().empty());
    viewer->close();
}

} // namespace
