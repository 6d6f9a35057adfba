/*
 * Drives a small report screen built on TfrmDadosGerRel through its buttons, keys and help, on a
 * freshly seeded SQLite calendar. A click enters the screen's own handler, which records its name
 * and may refuse, and then the base, which asks the parameter handler for values and produces the
 * output. Callbacks stand in for the preview, print and path dialogs, while messages and prompts
 * land in the scripted host UI. Tests set these up before the click, because the click returns
 * only when the output is done. Printed results are checked by reading the PDF back as text.
 */
#include "platform/report/tfrm_dados_ger_rel.h"

#include "platform/core/errors.h"
#include "platform/db/schema.h"
#include "tests/report/calendar_seed.h"
#include "tests/report/pdf_text.h"
#include "tests/support/scripted_host_ui.h"
#include "tests/support/test_db.h"

#include "tests/report/installed_reports.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The first %s takes the report code and the second the folder searched; the missing-definition
// test spells out the filled text.
const char* const kNotFound = "O arquivo contendo a definição do Relatório de código '%s' não "
                              "foi encontrado no diretório '%s'.";

// A screen as the listing screen is made: its codes, its catalogue, its parameters and a
// check before each output that calls the base at the end.
class ReportScreen : public TfrmDadosGerRel {
public:
    explicit ReportScreen(hostfw::db::Connection* conn)
    {
        setObjectName("frmReportScreen");
        lblCodTela->setText("CMP01101");
        lblCodRel->setText("CMP011");
        // Each entry is a name, a bar and the text shown; the save-as test meets the NovoPrompt
        // text again in the prompt.
        msgPadrao.add(std::string("Arq_Rel_Err|") + kNotFound);
        msgPadrao.add("NovoCaption|Título do Relatório");
        msgPadrao.add("NovoPrompt|Informe o título do relatório:");
        rpddPadrao.setConnection(conn);
        // Runs when an output needs its query values, so paramRequests tells whether a click got
        // that far. The period covers February 2024, in which branch 0001 has two seeded
        // deliveries, on the 5th and the 29th.
        rpddPadrao.BeforeGetQueryParams = [this](hostfw::db::Params& p, bool&) {
            ++paramRequests;
            p.paramByName("P_IN_LIM_SEG").setAsInteger(1);
            p.paramByName("L_LST_FILIAL").setAsString(branches);
            p.paramByName("L_LST_PERI").setAsString("T");
            p.paramByName("P_DTINI").setAsDateTime(hostfw::Date(2024, 2, 1));
            p.paramByName("P_DTFIM").setAsDateTime(hostfw::Date(2024, 2, 29));
        };
    }
    void FormCreate() override
    {
        calls.push_back("FormCreate");
        TfrmDadosGerRel::FormCreate();
    }
    // The comma runs the check before the base call, so a refusal ends the click with nothing
    // rendered.
    void sbtPreviewClick() override { check("preview"), TfrmDadosGerRel::sbtPreviewClick(); }
    void sbtPrintClick() override { check("print"), TfrmDadosGerRel::sbtPrintClick(); }
    void sbtSalvarComoClick() override
    {
        check("saveAs");
        TfrmDadosGerRel::sbtSalvarComoClick();
    }

    std::vector<std::string> calls;
    std::string branches = "_0001_";
    bool refuse = false;
    int paramRequests = 0;

private:
    void check(const std::string& what)
    {
        // Recorded before the refusal, so a refused output still shows in calls; the keyboard test
        // depends on this.
        calls.push_back(what);
        if (refuse)
            hostfw::AbortWith("Filial deve ser informada.");
    }
};

class TfrmDadosGerRelTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_conn = hostfw::db::Connection::open(
            hostfw::test::freshDatabaseUrl(hostfw::db::Engine::SQLite));
        // The tables must exist before the calendar is seeded into them.
        hostfw::db::migrate(*m_conn);
        hostfw::test::seedCalendar(*m_conn);
        m_screen = std::make_unique<ReportScreen>(m_conn.get());
        // The second folder lies in a new temporary one, so each test starts with just the
        // definitions of the first folder.
        m_screen->setCatalogFolders(hostfw::test::installedReportsFolder(),
                                    m_user.filePath("reports/CMP011"));
    }

    // Members are destroyed in reverse order, so the screen, declared last, goes while the
    // connection it points to, the folders and the scripted UI still exist. Keep it last.
    std::unique_ptr<hostfw::db::Connection> m_conn;
    QTemporaryDir m_user;
    QTemporaryDir m_out;
    hostfw::test::ScriptedHostUi m_ui;
    std::unique_ptr<ReportScreen> m_screen;
};

TEST_F(TfrmDadosGerRelTest, ListsTheDefinitionsOfTheReportCode)
{
    m_screen->create();
    EXPECT_EQ(m_screen->calls, std::vector<std::string>{"FormCreate"});
    ASSERT_EQ(m_screen->cbbReportNames->count(), 2);
    EXPECT_EQ(m_screen->cbbReportNames->itemText(0), "Calendário de Compras - Lista de Entregas");
    EXPECT_EQ(m_screen->cbbReportNames->itemText(1), "Calendário de Compras - Visão Anual");
    EXPECT_TRUE(m_ui.errors().empty());
    for (const char* name : {"grbDadosRel", "panRelat", "cbbReportNames", "sbtPreview",
                             "sbtPrint", "sbtSalvarComo", "sbtSalvarPdf", "sbtSalvarXlsx",
                             "sbtSalvarCsv", "lblCodTela", "lblCodRel"})
        EXPECT_NE(m_screen->findChild<QWidget*>(name), nullptr) << name;
    // The letter after the ampersand is the Alt key of the button, so "Salvar P&DF..." answers to
    // Alt+D. The keyboard test presses several of these letters, and changing a caption changes
    // its key.
    EXPECT_EQ(m_screen->sbtPreview->text(), "&Visualizar");
    EXPECT_EQ(m_screen->sbtPrint->text(), "&Imprimir");
    EXPECT_EQ(m_screen->sbtSalvarPdf->text(), "Salvar P&DF...");
    EXPECT_EQ(m_screen->sbtSalvarXlsx->text(), "Salvar &XLSX...");
    EXPECT_EQ(m_screen->sbtSalvarCsv->text(), "Salvar &CSV...");
    EXPECT_EQ(m_screen->sbtSalvarComo->text(), "&Salvar como...");
}

// Each output is reachable from the keyboard and goes through the screen's checks (here
// refusing, so nothing is rendered).
TEST_F(TfrmDadosGerRelTest, OutputsRunFromTheKeyboard)
{
    m_screen->refuse = true;
    m_screen->show();
    m_screen->activateWindow();
    // Key presses and shortcuts reach a widget only in an active window, so the test stops here if
    // the window never becomes one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_screen.get()));
    m_screen->calls.clear();
    // Return and Enter need the focus on the button itself, while the shortcuts start from the
    // list to show that they work from elsewhere on the screen. The PDF, XLSX and CSV buttons run
    // the screen's preview handler as their check, which is why Alt+D, Alt+X and Alt+C expect
    // "preview".
    const struct {
        const char* what;
        QWidget* focus;
        QKeyCombination key;
        const char* call;
    } cases[] = {
        {"Enter on Imprimir", m_screen->sbtPrint, Qt::Key_Return, "print"},
        {"Enter on Salvar como", m_screen->sbtSalvarComo, Qt::Key_Enter, "saveAs"},
        {"Ctrl+P", m_screen->cbbReportNames, Qt::CTRL | Qt::Key_P, "preview"},
        {"Alt+V", m_screen->cbbReportNames, Qt::ALT | Qt::Key_V, "preview"},
        {"Alt+I", m_screen->cbbReportNames, Qt::ALT | Qt::Key_I, "print"},
        {"Alt+D", m_screen->cbbReportNames, Qt::ALT | Qt::Key_D, "preview"},
        {"Alt+X", m_screen->cbbReportNames, Qt::ALT | Qt::Key_X, "preview"},
        {"Alt+C", m_screen->cbbReportNames, Qt::ALT | Qt::Key_C, "preview"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_screen->calls.clear();
        m_ui.clear();
        c.focus->setFocus(Qt::TabFocusReason);
        // The key goes to the widget that really holds the focus, not to c.focus, so a button that
        // cannot take the focus fails its case.
        QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
        // A caption's letter clicks with the button's short animation.
        for (int i = 0; i < 50 && m_screen->calls.empty(); ++i)
            QTest::qWait(20);
        // The wait above lasts at most 50 times 20 ms, one second. Comparing the whole list also
        // catches a key that sets off two outputs.
        EXPECT_EQ(m_screen->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(m_ui.errors(), std::vector<std::string>{"Filial deve ser informada."});
    }
}

TEST_F(TfrmDadosGerRelTest, AMissingDefinitionShowsTheCatalogueText)
{
    // Nothing creates this folder, so the search for definitions comes back empty.
    const QString missing = m_user.filePath("nada/CMP011");
    m_screen->setCatalogFolders(missing, m_user.filePath("user"));
    m_screen->create();
    const std::string expected = "O arquivo contendo a definição do Relatório de código 'CMP011' "
                                 "não foi encontrado no diretório '" + missing.toStdString()
                                 + "'.";
    EXPECT_EQ(m_ui.errors(), std::vector<std::string>{expected});
    EXPECT_EQ(m_screen->cbbReportNames->count(), 0);
    // The first error came from create(); the click on an empty list reports the same text again
    // and stops before any parameters are asked for.
    m_screen->sbtPreview->click();
    EXPECT_EQ(m_ui.errors().size(), 2u);
    EXPECT_EQ(m_ui.errors().back(), expected);
    EXPECT_EQ(m_screen->paramRequests, 0);
}

TEST_F(TfrmDadosGerRelTest, ADefinitionRemovedAfterListingIsReportedWithItsFolder)
{
    QTemporaryDir installed;
    // A folder with a single copied definition lets the test delete the file without touching the
    // source tree.
    QFile::copy(hostfw::test::installedReportsFolder() + "/lista_entregas.json",
                installed.filePath("l.json"));
    m_screen->setCatalogFolders(installed.path(), m_user.filePath("user"));
    m_screen->create();
    ASSERT_EQ(m_screen->cbbReportNames->count(), 1);
    QFile::remove(installed.filePath("l.json"));
    // The list still holds the entry, so the click gets as far as the file and fails there. The
    // message must name the installed folder, where the definition was, and not the user's.
    m_screen->sbtPrint->click();
    ASSERT_EQ(m_ui.errors().size(), 1u);
    EXPECT_NE(m_ui.errors()[0].find("'" + installed.path().toStdString() + "'"),
              std::string::npos);
}

TEST_F(TfrmDadosGerRelTest, PreviewRunsTheScreensHandlerThenShowsThePages)
{
    m_screen->create();
    int previewed = 0;
    // Takes the place of running the dialog, which would otherwise wait for a user. The count is
    // taken inside, while the dialog and its preview widget exist.
    m_screen->rpddPadrao.execDialog = [&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        EXPECT_NE(preview, nullptr);
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        EXPECT_NE(widget, nullptr);
        if (widget) {
            // Has the pages drawn now, without the dialog being shown; pageCount() then gives the
            // number of pages of the report.
            widget->updatePreview();
            previewed = widget->pageCount();
        }
        return int(QDialog::Rejected);
    };
    m_screen->sbtPreview->click();
    EXPECT_EQ(m_screen->calls.back(), "preview");
    EXPECT_EQ(m_screen->paramRequests, 1);
    EXPECT_GE(previewed, 1);
    EXPECT_EQ(m_screen->rpddPadrao.lastPageCount(), previewed);
    EXPECT_TRUE(m_ui.errors().empty());
}

TEST_F(TfrmDadosGerRelTest, APdfGoesThroughTheScreensChecks)
{
    m_screen->create();
    const QString pdf = m_out.filePath("out.pdf");
    int asked = 0;
    // Stands in for the file dialog. The suggested name is the title of the selected report, here
    // the first in the list, with .pdf added.
    m_screen->askPdfPath = [&](QWidget*, const QString& suggested) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(suggested, "Calendário de Compras - Lista de Entregas.pdf");
        return pdf;
    };
    m_screen->refuse = true;
    m_screen->sbtSalvarPdf->click();
    EXPECT_EQ(m_ui.errors(), std::vector<std::string>{"Filial deve ser informada."});
    // A refusal must come before the path is asked for, so the user does not choose a file for
    // nothing.
    EXPECT_EQ(asked, 0);

    m_screen->refuse = false;
    m_screen->sbtSalvarPdf->click();
    EXPECT_EQ(m_screen->calls.back(), "preview");
    EXPECT_EQ(asked, 1);
    const QString text = hostfw::test::pdfTextCompact(pdf);
    EXPECT_TRUE(text.contains("Filial 0001 - LOJA CENTRO / Periodicidade 01 - SEMANAL"));
    EXPECT_TRUE(text.contains("29/02/2024 Quinta"));
    // Branch 0002 has deliveries on 12/02 and 20/02, inside the period, so only the branch filter
    // "_0001_" can keep it out.
    EXPECT_FALSE(text.contains("Filial 0002"));
}

TEST_F(TfrmDadosGerRelTest, PrintGoesToThePrinterTheDialogChose)
{
    m_screen->create();
    m_screen->cbbReportNames->setCurrentIndex(1);
    const QString pdf = m_out.filePath("printed.pdf");
    m_screen->rpddPadrao.execDialog = [&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        EXPECT_NE(print, nullptr);
        if (!print)
            return int(QDialog::Rejected);
        // Changes the printer object held by the dialog, which the report is then printed on, so
        // the pages land in a file and no real printer is needed.
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    };
    m_screen->sbtPrint->click();
    EXPECT_EQ(m_screen->calls.back(), "print");
    const QString text = hostfw::test::pdfTextCompact(pdf);
    EXPECT_TRUE(text.contains("Calendário de Compras - Visão Anual"));
    EXPECT_TRUE(text.contains("Fevereiro 2024"));
}

TEST_F(TfrmDadosGerRelTest, SaveAsAddsTheNewTitleToTheList)
{
    m_screen->create();
    // The answer is queued before the click because the prompt comes up, and is answered, within
    // it.
    m_ui.promptAnswers.push_back(std::string("Entregas da loja centro"));
    m_screen->sbtSalvarComo->click();
    EXPECT_TRUE(m_ui.errors().empty());
    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].text, "Informe o título do relatório:");
    EXPECT_EQ(m_screen->paramRequests, 1);
    // Two installed definitions and the new copy make three. The copy comes last, at index 2, and
    // is left selected.
    ASSERT_EQ(m_screen->cbbReportNames->count(), 3);
    EXPECT_EQ(m_screen->cbbReportNames->currentText(), "Entregas da loja centro");
    EXPECT_TRUE(m_screen->reportEntries()[2].saved);
}

TEST_F(TfrmDadosGerRelTest, RunsModallyThroughTheHostAndOpensHelpOnF1)
{
    int helpAsked = 0;
    // The handler is static, shared by all screens, and this one refers to a local variable. It is
    // cleared after the modal run so that no later F1 calls it once the test has ended.
    TfrmDadosGerRel::helpHandler() = [&](int context) { helpAsked = context; };
    m_screen->setHelpContext(10401101);
    // Queued first, since runModal() plays the script while the form is up and returns only
    // afterwards. No create() is called here: the modal run brings FormCreate about itself.
    m_ui.modalScripts.push_back([&](hostfw::ModalForm& form) {
        EXPECT_EQ(&form, m_screen.get());
        QTest::keyClick(m_screen.get(), Qt::Key_F1);
    });
    hostfw::hostUi().runModal(*m_screen);
    TfrmDadosGerRel::helpHandler() = nullptr;
    EXPECT_EQ(m_screen->calls.front(), "FormCreate");
    EXPECT_EQ(helpAsked, 10401101);
    EXPECT_FALSE(m_screen->isVisible());
}

} // namespace
