/*
 * Runs the installed reports against a seeded database, once for each engine in the test list, and
 * checks the way from the parameter screen to the finished PDF. The fixture migrates and seeds the
 * database, then hands out runners whose callback fills the query parameters as a screen would;
 * the runner calls it before the query. The selection tests search the text extracted from the
 * PDF, and the save-as tests queue prompt answers and then look at the user's report folder.
 */
#include "platform/report/report_runner.h"

#include "platform/core/errors.h"
#include "platform/db/schema.h"
#include "tests/report/calendar_seed.h"
#include "tests/report/pdf_text.h"
#include "tests/support/scripted_host_ui.h"
#include "tests/support/test_db.h"

#include "tests/report/installed_reports.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using hostfw::Date;
using hostfw::DateTime;
using hostfw::report::ReportCatalog;
using hostfw::report::ReportDefinition;
using hostfw::report::ReportRunner;
using testing::HasSubstr;
using testing::Not;

namespace {

const QString kList = QStringLiteral("lista_entregas.json");
const QString kYear = QStringLiteral("visao_anual.json");

// By default T takes all branches and all periodicities, over January and February 2024 with a
// limit of 2 days. A list such as _0001_0002_ takes just those codes.
struct Choice {
    std::string branches = "T";
    std::string peris = "T";
    Date from{2024, 1, 1};
    Date to{2024, 2, 29};
    long long limit = 2;
};

// Fills the five parameters as the listing screen does.
void fill(hostfw::db::Params& p, const Choice& c)
{
    p.paramByName("P_IN_LIM_SEG").setAsInteger(c.limit);
    p.paramByName("L_LST_FILIAL").setAsString(c.branches);
    p.paramByName("L_LST_PERI").setAsString(c.peris);
    p.paramByName("P_DTINI").setAsDateTime(DateTime(c.from));
    p.paramByName("P_DTFIM").setAsDateTime(DateTime(c.to));
}

// The fixture owns the connection and gives runners a plain pointer to it, so a runner must not be
// used after its test has ended.
class ReportRunnerTest : public hostfw::test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here; without this the test would go on to open a database for an engine marked as
        // skipped.
        if (IsSkipped())
            return;
        m_conn = openMigrated();
        hostfw::test::seedCalendar(*m_conn);
        ASSERT_TRUE(m_out.isValid());
    }

    ReportRunner runner(const QString& file, const Choice& c)
    {
        ReportRunner r;
        const QString folder = hostfw::test::installedReportsFolder();
        r.setDefinition(ReportDefinition::load(folder + "/" + file));
        r.setConnection(m_conn.get());
        // The callback keeps its own copy of the choice, because it is called when the report
        // runs, after this function has returned. A test may assign another callback, which
        // replaces this one.
        r.BeforeGetQueryParams = [c](hostfw::db::Params& p, bool&) { fill(p, c); };
        return r;
    }

    // Renders the report and gives its text with blanks made one.
    QString render(const QString& file, const Choice& c)
    {
        ReportRunner r = runner(file, c);
        const QString pdf = m_out.filePath(file + ".pdf");
        // Even a choice that matches nothing prints a page with a message, so the count is at
        // least 1.
        EXPECT_GE(r.renderToPdf(pdf), 1);
        return hostfw::test::pdfTextCompact(pdf);
    }

    std::unique_ptr<hostfw::db::Connection> m_conn;
    QTemporaryDir m_out;
    hostfw::test::ScriptedHostUi m_ui;
};

TEST_P(ReportRunnerTest, BothReportsHandTheFiveParametersToTheScreen)
{
    for (const QString& file : {kList, kYear}) {
        SCOPED_TRACE(file.toStdString());
        ReportRunner r = runner(file, {});
        std::set<std::string> names;
        // Takes the place of the callback set by runner, so it has to fill the parameters itself.
        // The cancel flag arrives false: a screen that leaves it alone lets the report go on.
        r.BeforeGetQueryParams = [&](hostfw::db::Params& p, bool& cancel) {
            EXPECT_FALSE(cancel);
            for (const auto& param : p.items())
                names.insert(param.name());
            fill(p, {});
        };
        const auto data = r.run();
        EXPECT_EQ(names, (std::set<std::string>{"P_IN_LIM_SEG", "L_LST_FILIAL", "L_LST_PERI",
                                                "P_DTINI", "P_DTFIM"}));
        EXPECT_EQ(data.params.paramByName("P_IN_LIM_SEG").type(), hostfw::FieldType::Integer);
        EXPECT_EQ(data.params.paramByName("P_DTFIM").type(), hostfw::FieldType::DateTime);
        EXPECT_FALSE(data.packet.rows.empty());
    }
}

TEST_P(ReportRunnerTest, SettingAnUndeclaredParameterIsAnErrorNamingIt)
{
    ReportRunner r = runner(kList, {});
    r.BeforeGetQueryParams = [](hostfw::db::Params& p, bool&) {
        // The declared parameters are filled first, so the error can come from the undeclared one
        // alone.
        fill(p, {});
        p.paramByName("P_CDGRUPFILI").setAsString("SUL");
    };
    try {
        r.run();
        FAIL() << "no error";
    } catch (const hostfw::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("P_CDGRUPFILI"));
    }
}

TEST_P(ReportRunnerTest, TheScreenCanStopTheOutput)
{
    ReportRunner r = runner(kList, {});
    r.BeforeGetQueryParams = [](hostfw::db::Params&, bool& cancel) { cancel = true; };
    // Stopping surfaces as EAbort and has to take effect before the PDF is created, so that no
    // empty or partial file is left behind.
    EXPECT_THROW(r.renderToPdf(m_out.filePath("x.pdf")), hostfw::EAbort);
    EXPECT_FALSE(QFile::exists(m_out.filePath("x.pdf")));
}

// Which groups and days each branch and periodicity choice prints, January to a leap
// February as the last month.
struct Selection {
    const char* name;
    Choice choice;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

TEST_P(ReportRunnerTest, TheListHoldsTheChosenRowsOnly)
{
    // The first number after the two dates counts the days between them with both ends included,
    // and the second adds the limit: 15/01 to 04/02 is 21 days, and with 2 it gives 23. The
    // one-month row sets the limit to 0, so 24 is followed by 24 again. The absent dates
    // 28/12/2023 and 04/03/2024 lie just outside the default range and guard its two ends.
    const std::vector<Selection> table = {
        {"all",
         {},
         {"Filial 0001 - LOJA CENTRO / Periodicidade 01 - SEMANAL",
          "Filial 0002 - LOJA NORTE / Periodicidade 01 - SEMANAL",
          "Filial 0002 - LOJA NORTE / Periodicidade 02 - MENSAL",
          "Filial 0003 - LOJA SUL / Periodicidade 01 - SEMANAL",
          "15/01/2024 Segunda 04/02/2024 21 23 Manual",
          "05/02/2024 Segunda 28/02/2024 24 26 Calculado",
          "29/02/2024 Quinta 03/03/2024 4 6 Transferido de feriado (28/02/2024)",
          "12/02/2024 Segunda", "20/02/2024 Terça", "14/02/2024 Quarta",
          "Filiais: Todos", "Periodicidades: Todos", "De: 01/01/2024", "Até: 29/02/2024",
          "Limite de segurança: 2 dia(s)", "Página 1 de 1"},
         {"28/12/2023 Quinta", "04/03/2024 Segunda", "01/04/2024", "Nenhum registro"}},
        {"two branches",
         {"_0001_0002_"},
         {"Filial 0001 - LOJA CENTRO", "Filial 0002 - LOJA NORTE", "12/02/2024 Segunda",
          "Filiais: 0001, 0002"},
         {"Filial 0003", "14/02/2024"}},
        {"no branch",
         {"_"},
         {"Nenhum registro encontrado para os parâmetros informados.", "Filiais: Nenhum"},
         {"Filial 00", "Segunda"}},
        {"one periodicity",
         {"T", "_02_"},
         {"Filial 0002 - LOJA NORTE / Periodicidade 02 - MENSAL",
          "20/02/2024 Terça", "Periodicidades: 02"},
         {"Periodicidade 01", "12/02/2024", "15/01/2024"}},
        {"one month",
         {"_0001_", "T", Date(2024, 2, 1), Date(2024, 2, 29), 0},
         {"05/02/2024 Segunda 28/02/2024 24 24 Calculado",
          "29/02/2024 Quinta 03/03/2024 4 4 Transferido de feriado (28/02/2024)"},
         {"15/01/2024", "04/03/2024"}},
    };
    for (const Selection& s : table) {
        SCOPED_TRACE(s.name);
        const std::string text = render(kList, s.choice).toStdString();
        for (const char* p : s.present)
            EXPECT_THAT(text, HasSubstr(p));
        for (const char* a : s.absent)
            EXPECT_THAT(text, Not(HasSubstr(a)));
    }
}

TEST_P(ReportRunnerTest, TheYearViewShowsTheMonthsOfTheRangeForEachGroup)
{
    // Choosing 0001 and 0003 shows that the list is taken code by code: read as a range it would
    // bring in 0002.
    const std::string text = render(kYear, {"_0001_0003_"}).toStdString();
    EXPECT_THAT(text, HasSubstr("Filial 0001 - LOJA CENTRO / Periodicidade 01 - SEMANAL"));
    EXPECT_THAT(text, HasSubstr("Filial 0003 - LOJA SUL / Periodicidade 01 - SEMANAL"));
    EXPECT_THAT(text, Not(HasSubstr("Filial 0002")));
    EXPECT_THAT(text, HasSubstr("Janeiro 2024"));
    EXPECT_THAT(text, HasSubstr("Fevereiro 2024"));
    EXPECT_THAT(text, Not(HasSubstr("Dezembro 2023")));
    EXPECT_THAT(text, Not(HasSubstr("Março 2024")));
    // 0001 has three days in the range (15/01, 05/02, 29/02), 0003 one.
    EXPECT_THAT(text, HasSubstr("Dias de entrega no período: 3"));
    EXPECT_THAT(text, HasSubstr("Dias de entrega no período: 1"));
    // February of a leap year has its 29th; the months' last row ends with it.
    EXPECT_THAT(text, HasSubstr("25 26 27 28 29"));
}

TEST_P(ReportRunnerTest, SaveAsStoresACopyUnderTheNewTitleInTheUserFolder)
{
    QTemporaryDir user;
    // The user folder lies inside a fresh temporary one and is not created by the test, so it has
    // to come into being by the time the copy is stored.
    const ReportCatalog catalog("CMP011", hostfw::test::installedReportsFolder(),
                                user.path() + "/reports/CMP011");
    ReportRunner r = runner(kList, {});
    // Used directly as a file name, this title would lead out of the user folder. The copy must
    // stay inside it, while the title shown in the catalogue keeps the text as typed.
    m_ui.promptAnswers.push_back(std::string("Entregas ../../da semana"));
    const auto path = r.saveAs(catalog, "Título do Relatório", "Informe o título do relatório:");
    ASSERT_TRUE(path);
    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].kind, "prompt");
    EXPECT_EQ(m_ui.shown[0].text, "Informe o título do relatório:");
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(catalog.userFolder()).absolutePath());
    const auto entries = catalog.entries();
    // Two installed reports come first and the copy last, marked as saved.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[2].saved);
    EXPECT_EQ(entries[2].title, "Entregas ../../da semana");
    // The copy runs like the original.
    ReportRunner copy = runner(kList, {});
    // Replaces the installed definition that runner loaded, while the connection and the callback
    // stay in place.
    copy.setDefinition(ReportDefinition::load(*path));
    EXPECT_FALSE(copy.run().packet.rows.empty());
}

TEST_P(ReportRunnerTest, SaveAsCancelledOrBlankStoresNothing)
{
    QTemporaryDir user;
    const ReportCatalog catalog("CMP011", hostfw::test::installedReportsFolder(),
                                user.path() + "/r");
    ReportRunner r = runner(kList, {});
    // No value stands for a cancelled prompt, and the next answer is nothing but blanks. The two
    // calls of saveAs use them up in this order.
    m_ui.promptAnswers.push_back(std::nullopt);
    m_ui.promptAnswers.push_back(std::string("   "));
    EXPECT_FALSE(r.saveAs(catalog, "c", "l"));
    EXPECT_FALSE(r.saveAs(catalog, "c", "l"));
    EXPECT_EQ(catalog.entries().size(), 2u);
}

// The TEST_P bodies above run through this line alone; it repeats each of them for every engine in
// the list and names the runs after it.
INSTANTIATE_TEST_SUITE_P(Engines, ReportRunnerTest,
                         ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
