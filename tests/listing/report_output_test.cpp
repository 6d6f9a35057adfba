/*
 * Drives the listing screen as a user does, saves its reports and reads the files back to compare
 * them with known rows. The ReportOutput tests save each expected report as PDF and keep the
 * parameters the screen gave the query; one of them replays those parameters through a plain
 * ReportRunner on PostgreSQL and expects the same texts. The other tests save the list as workbook
 * and CSV and compare cells with the query's rows or with dates worked out by hand. Choices and
 * clicks have to happen inside withListing's body, while the screen is open; the files are checked
 * after it returns.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/db/connection.h"
#include "platform/db/demo_data.h"
#include "platform/db/params.h"
#include "platform/db/schema.h"
#include "platform/report/report_format.h"
#include "platform/report/report_runner.h"
#include "tests/report/spreadsheet_files.h"
#include "tests/report/pdf_text.h"
#include "tests/support/test_db.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

namespace listingtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Output = ListingTest;

// Branches 0001 and 0003, periodicities 01 and 02, January to February 2032 (leap year).
struct Expected {
    // Matched against the end of a report entry's path, and also used to name the PDF and to label
    // failures.
    const char* file;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

const std::vector<Expected>& expectations()
{
    // The absent texts each prove one filter. 01/03/2032 belongs to a chosen branch and
    // periodicity but lies after February; 03/02 is a day of 0001/04, a periodicity not chosen;
    // 10/02, 05/02 and 12/02 belong to branches not chosen. 0001/02 is a chosen pair, but its only
    // day is 01/04, so even its group heading must be missing. In the yearly view 0001/01 counts
    // 15/01 and 29/02, which makes 2; a 3 would mean that 01/03 slipped in.
    static const std::vector<Expected> list = {
        {"lista_entregas.json",
         {"Filial 0001 - Matriz São Paulo / Periodicidade 01 - Semanal", "15/01/2032 Quinta",
          "29/02/2032 Domingo", "Filial 0003 - Filial Curitiba / Periodicidade 02 - Mensal",
          "20/02/2032 Sexta", "Filiais: 0001, 0003", "Periodicidades: 01, 02",
          "De: 01/01/2032", "Até: 29/02/2032", "Limite de segurança: 1 dia(s)"},
         {"01/03/2032", "01/04/2032", "03/02/2032", "10/02/2032", "05/02/2032", "12/02/2032",
          "Filial 0002", "Filial 0004", "Filial 0007", "Periodicidade 04",
          "Filial 0001 - Matriz São Paulo / Periodicidade 02", "Nenhum registro"}},
        {"visao_anual.json",
         {"Filial 0001 - Matriz São Paulo / Periodicidade 01 - Semanal",
          "Filial 0003 - Filial Curitiba / Periodicidade 02 - Mensal", "Janeiro 2032",
          "Fevereiro 2032", "Dias de entrega no período: 2", "Dias de entrega no período: 1",
          "25 26 27 28 29"},
         {"Março 2032", "Dezembro 2031", "Filial 0002", "Filial 0004", "Filial 0007",
          "Periodicidade 04", "Dias de entrega no período: 3"}},
    };
    return list;
}

void check(const QString& pdf, const Expected& e)
{
    // A failed ASSERT leaves only this function, so the caller goes on with its next report.
    ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
    const std::string text = hostfw::test::pdfTextCompact(pdf).toStdString();
    for (const char* p : e.present)
        EXPECT_THAT(text, HasSubstr(p));
    for (const char* a : e.absent)
        EXPECT_THAT(text, Not(HasSubstr(a)));
}

class ReportOutput : public ListingTest {
protected:
    // Chooses on the screen as a user does, saves each report as PDF from the screen and
    // keeps the parameters the screen handed to each.
    void renderFromScreen()
    {
        ASSERT_TRUE(m_out.isValid());
        withListing([&](TfrmDadosGerRel& f) {
            // The answer is queued before the click, because the pick list asks for it while the
            // click is being handled. The same order holds for the periodicities below.
            answerPickMany({"0001", "0003"});
            click("sbtFili");
            choose("rbtListaPeri");
            answerPickMany({"01", "02"});
            click("sbtPeri");
            setMonths("01/2032", "02/2032");
            // Taken once, before the loop replaces it: read inside the loop, it would be the
            // previous report's wrapper, and the parameters would be recorded more than once.
            auto screenHandler = f.rpddPadrao.BeforeGetQueryParams;
            for (const Expected& e : expectations()) {
                SCOPED_TRACE(e.file);
                // The report is found by its file name, so the order of the screen's entries does
                // not matter. With no match the index stays -1 and the assertion ends the body.
                int index = -1;
                for (std::size_t i = 0; i < f.reportEntries().size(); ++i)
                    if (f.reportEntries()[i].path.endsWith(QString::fromLatin1(e.file)))
                        index = int(i);
                ASSERT_GE(index, 0);
                f.cbbReportNames->setCurrentIndex(index);
                m_definitions.push_back(f.reportEntries()[std::size_t(index)].path);
                const QString pdf = m_out.filePath(QString::fromLatin1(e.file) + ".pdf");
                // The path is captured by value, since the screen keeps this function after the
                // loop's local variable is gone.
                f.askPdfPath = [pdf](QWidget*, const QString&) { return pdf; };
                f.rpddPadrao.BeforeGetQueryParams = [&](hostfw::db::Params& p, bool& c) {
                    // The screen's handler has to run first: it fills the parameters that are then
                    // copied.
                    screenHandler(p, c);
                    m_params.push_back(p);
                };
                click("sbtSalvarPdf");
                // The message is evaluated only when the expectation fails, so front() is not
                // reached on an empty list.
                EXPECT_TRUE(errors().empty()) << errors().front();
                m_pdfs.push_back(pdf);
            }
        });
        // Fails when the body did not run or stopped early, and also when a report asked for its
        // parameters more or less than once. The tests rely on one set per report.
        ASSERT_EQ(m_params.size(), expectations().size());
    }

    // Lives as long as the test, so the PDFs can still be read after the screen has closed.
    QTemporaryDir m_out;
    // This list and the two below are filled in the order of expectations(), and the tests pair
    // them by index.
    std::vector<QString> m_definitions;
    std::vector<QString> m_pdfs;
    std::vector<hostfw::db::Params> m_params;
};

TEST_F(ReportOutput, ScreenRendersTheChosenRowsOnlyOnSQLite)
{
    renderFromScreen();
    for (std::size_t i = 0; i < m_pdfs.size(); ++i) {
        SCOPED_TRACE(expectations()[i].file);
        check(m_pdfs[i], expectations()[i]);
        // The chosen codes arrive as one text, with an underscore before, between and after them.
        EXPECT_EQ(m_params[i].paramByName("L_LST_FILIAL").value().toText(), "_0001_0003_");
        EXPECT_EQ(m_params[i].paramByName("L_LST_PERI").value().toText(), "_01_02_");
    }
}

TEST_F(ReportOutput, TheScreensParametersRenderTheSameOnPostgreSQL)
{
    // Asked before the screen is opened, so that a machine without this server skips the test at
    // once.
    const std::string reason = hostfw::test::unavailableReason(hostfw::db::Engine::PostgreSQL);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    renderFromScreen();
    auto pg = hostfw::db::Connection::open(
        hostfw::test::freshDatabaseUrl(hostfw::db::Engine::PostgreSQL));
    hostfw::db::migrate(*pg);
    hostfw::db::loadDemoData(*pg, hostfw::Date::today());
    addTestDays(*pg);
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        SCOPED_TRACE(expectations()[i].file);
        hostfw::report::ReportRunner runner;
        runner.setDefinition(hostfw::report::ReportDefinition::load(m_definitions[i]));
        runner.setConnection(pg.get());
        // The handler below refers to this copy, so it has to outlive renderToPdf in the same
        // pass.
        const hostfw::db::Params given = m_params[i];
        // Takes the place of the screen's handler: each recorded value is set by parameter name,
        // so the order of the parameters does not matter.
        runner.BeforeGetQueryParams = [&given](hostfw::db::Params& p, bool&) {
            for (const auto& param : given.items())
                p.paramByName(param.name()).setValue(param.value());
        };
        const QString pdf = m_out.filePath(QStringLiteral("pg-%1.pdf").arg(i));
        EXPECT_GE(runner.renderToPdf(pdf), 1);
        check(pdf, expectations()[i]);
    }
}

} // namespace
} // namespace listingtest

namespace listingtest {
namespace {

// Days since 1899-12-30: how a spreadsheet numbers a date.
QString serialOf(const hostfw::Variant& v)
{
    const hostfw::Date d = hostfw::report::dateOf(v);
    if (!d.valid())
        return {};
    // 15/01/2032 gives 48228. Counting from 30 December 1899 agrees with spreadsheet serials from
    // 1 March 1900 on, because their calendar has a 29 February 1900 that never existed.
    return QString::number(QDate(1899, 12, 30).daysTo(QDate(d.year(), d.month(), d.day())));
}

QString textOf(const hostfw::Variant& v)
{
    // Null becomes an empty text, which is how the CSV shows a missing value.
    return v.isNull() ? QString() : QString::fromStdString(v.toText());
}

} // namespace

// The list's rows from the screen, as a workbook (button) and a CSV (Alt+C), read back and
// compared with the rows of the query the screen's parameters ran.
TEST_F(ListingTest, TheListsRowsSaveAsSpreadsheetsOfTheQuerysRows)
{
    QTemporaryDir out;
    const QString xlsx = out.filePath("entregas.xlsx");
    const QString csv = out.filePath("entregas.csv");
    hostfw::report::ReportData rows;
    withListing([&](TfrmDadosGerRel& f) {
        answerPickMany({"0001", "0003"});
        click("sbtFili");
        choose("rbtListaPeri");
        answerPickMany({"01", "02"});
        click("sbtPeri");
        setMonths("01/2032", "02/2032");
        for (std::size_t i = 0; i < f.reportEntries().size(); ++i)
            if (f.reportEntries()[i].path.endsWith("lista_entregas.json"))
                f.cbbReportNames->setCurrentIndex(int(i));
        ui().savePathAnswers.push_back(xlsx.toStdString());
        click("sbtSalvarXlsx");
        ui().savePathAnswers.push_back(csv.toStdString());
        // The key goes to the focus widget, as a user's would. The loop below lets events run for
        // up to 50 times 20 ms, about a second, and ends as soon as the second path has been asked
        // for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        // A caption's letter clicks with the button's short animation.
        for (int i = 0; i < 50 && shownOf("savePath").size() < 2; ++i)
            QTest::qWait(20);
        EXPECT_TRUE(errors().empty()) << errors().front();
        // Run while the screen is still open and holds the same choices; the result is copied out
        // because the form is only used inside the body.
        rows = f.rpddPadrao.run();
    });
    const auto asked = shownOf("savePath");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].captions, (std::vector<std::string>{
                                     "Calendário de Compras - Lista de Entregas.xlsx", "xlsx"}));
    EXPECT_EQ(asked[1].captions.at(1), "csv");

    const auto& p = rows.packet;
    ASSERT_EQ(p.rows.size(), 3u); // 0001/01: 15/01 and 29/02; 0003/02: 20/02
    auto field = [&p](std::size_t r, const char* name) {
        return p.rows[r][static_cast<std::size_t>(p.fieldIndex(name))];
    };
    // The position in this list is the column number used in the checks below, from 0 for the
    // branch to 10 for the deadline.
    const QStringList header = {"Filial", "Nome da filial", "Periodicidade",
                                "Nome da periodicidade", "Data de entrega", "Dia da semana",
                                "Véspera da próxima entrega", "Dias cobertos",
                                "Dias cobertos + limite de segurança", "Origem do dia",
                                "Pedido até"};

    const hostfw::test::Sheet sheet = hostfw::test::readXlsx(xlsx);
    EXPECT_TRUE(sheet.headerFrozen);
    ASSERT_EQ(sheet.rows.size(), p.rows.size() + 1);
    for (int c = 0; c < header.size(); ++c)
        EXPECT_EQ(sheet.rows[0].at(c).value, header[c]);
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& row = sheet.rows[r + 1];
        // These columns must be text cells: as a number, the code 0001 would lose its leading
        // zeros.
        for (auto [c, name] : {std::pair{0, "CDFILIAL"}, {1, "NMFILIAL"}, {2, "CDPERIENTR"},
                               {3, "NMPERIENTR"}, {9, "DSORIGEM"}}) {
            EXPECT_TRUE(row.at(c).isText);
            EXPECT_EQ(row.at(c).value, textOf(field(r, name))) << name;
        }
        for (auto [c, name] : {std::pair{4, "DTENTREGA"}, {6, "DTANTPROXENT"}}) {
            if (field(r, name).isNull()) { // the last day of its series
                // A missing value has no cell at all in the workbook, so the row is asked whether
                // it has the column; at() would fail on it.
                EXPECT_EQ(row.count(c), 0u) << name;
                continue;
            }
            // Dates are stored as serial numbers with a date format, so a spreadsheet can sort and
            // calculate with them.
            EXPECT_FALSE(row.at(c).isText) << name;
            EXPECT_EQ(row.at(c).value, serialOf(field(r, name))) << name;
            EXPECT_EQ(row.at(c).numberFormat, "dd/mm/yyyy") << name;
        }
        EXPECT_TRUE(row.at(5).isText);
        for (auto [c, name] : {std::pair{7, "NRDIASCOB"}, {8, "NRDIASLIM"}}) {
            if (field(r, name).isNull()) {
                EXPECT_EQ(row.count(c), 0u) << name;
                continue;
            }
            EXPECT_FALSE(row.at(c).isText) << name;
            EXPECT_EQ(row.at(c).value, textOf(field(r, name))) << name;
        }
    }
    // The first row, by hand: 15/01/2032, a Thursday (the test days have no DTANTPROXENT).
    EXPECT_EQ(sheet.rows[1].at(4).value,
              QString::number(QDate(1899, 12, 30).daysTo(QDate(2032, 1, 15))));
    EXPECT_EQ(sheet.rows[1].at(5).value, "Quinta");

    const hostfw::test::CsvFile text = hostfw::test::readCsv(csv);
    // The byte order mark lets spreadsheet programs recognise UTF-8, without which the accents in
    // names such as São Paulo could be misread.
    EXPECT_TRUE(text.bom);
    EXPECT_TRUE(text.crlf);
    ASSERT_EQ(text.records.size(), p.rows.size() + 1);
    EXPECT_EQ(text.records[0], header);
    // The CSV writes the date as text, where the workbook holds 48228. The empty fields are
    // columns 6 to 8 and 10, which keep their place between the separators.
    EXPECT_EQ(text.records[1],
              (QStringList{"0001", "Matriz São Paulo", "01", "Semanal", "15/01/2032", "Quinta",
                           "", "", "", "Manual", ""}));
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        EXPECT_EQ(text.records[r + 1].at(0), textOf(field(r, "CDFILIAL")));
        EXPECT_EQ(text.records[r + 1].at(9), textOf(field(r, "DSORIGEM")));
    }
}

} // namespace listingtest

namespace listingtest {

// The deadline column comes from the server: the list's PDF, workbook and CSV show it for the
// periodicity with a lead time, marked when it is before the branch's processing date, and
// leave it empty for the one without.
TEST_F(ListingTest, TheListShowsEachDaysOrderDeadlineFromTheServer)
{
    // 0001/01: 15/01/2032 (Thursday) and 29/02/2032 (Sunday); 0003/02: 20/02/2032.
    h().db().execute("UPDATE PERIENTR SET QTDIASANTEC = 2 WHERE CDPERIENTR = '01'");
    // 13/01/2032 is a Tuesday. Without this holiday, two working days before Thursday 15/01 would
    // be 13/01 itself; with it, the count goes 14/01, then 12/01.
    h().db().execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0001', '2032-01-13')");
    // Puts the first deadline, 12/01, one day before the processing date so that it is marked,
    // while 26/02 stays unmarked.
    h().db().execute("UPDATE FILIAL SET DTPROC = '2032-01-13' WHERE CDFILIAL = '0001'");
    QTemporaryDir out;
    const QString pdf = out.filePath("entregas.pdf");
    const QString xlsx = out.filePath("entregas.xlsx");
    const QString csv = out.filePath("entregas.csv");
    withListing([&](TfrmDadosGerRel& f) {
        answerPickMany({"0001", "0003"});
        click("sbtFili");
        choose("rbtListaPeri");
        answerPickMany({"01", "02"});
        click("sbtPeri");
        setMonths("01/2032", "02/2032");
        for (std::size_t i = 0; i < f.reportEntries().size(); ++i)
            if (f.reportEntries()[i].path.endsWith("lista_entregas.json"))
                f.cbbReportNames->setCurrentIndex(int(i));
        // The PDF's path comes from this function and not from savePathAnswers, so the two answers
        // queued below belong to the workbook and the CSV.
        f.askPdfPath = [pdf](QWidget*, const QString&) { return pdf; };
        click("sbtSalvarPdf");
        ui().savePathAnswers.push_back(xlsx.toStdString());
        click("sbtSalvarXlsx");
        ui().savePathAnswers.push_back(csv.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        for (int i = 0; i < 50 && shownOf("savePath").size() < 2; ++i)
            QTest::qWait(20);
        EXPECT_TRUE(errors().empty()) << errors().front();
    });
    // Two working days back: from Thursday 15/01 over the holiday on Tuesday 13/01 to Monday,
    // the day before 0001's processing date; from Sunday 29/02 to Thursday 26/02.
    const QStringList deadlines = {"12/01/2032 (vencido)", "26/02/2032", ""};
    const hostfw::test::CsvFile text = hostfw::test::readCsv(csv);
    // The header and three days, in the order of the deadlines above.
    ASSERT_EQ(text.records.size(), 4u);
    EXPECT_EQ(text.records[0].at(10), "Pedido até");
    const hostfw::test::Sheet sheet = hostfw::test::readXlsx(xlsx);
    ASSERT_EQ(sheet.rows.size(), 4u);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(text.records[r + 1].at(10), deadlines[r]);
        // No deadline means an empty field in the CSV but no cell in the workbook.
        if (deadlines[r].isEmpty()) {
            EXPECT_EQ(sheet.rows[r + 1].count(10), 0u);
        } else {
            ASSERT_EQ(sheet.rows[r + 1].count(10), 1u);
            // The deadline is compared as it is printed, with its mark, and not as a serial number
            // like the delivery date in column 4.
            EXPECT_EQ(sheet.rows[r + 1].at(10).value, deadlines[r]);
        }
    }
    const std::string printed = hostfw::test::pdfTextCompact(pdf).toStdString();
    EXPECT_THAT(printed, HasSubstr("Pedido até"));
    EXPECT_THAT(printed, HasSubstr("12/01/2032 (vencido)")) << printed;
    EXPECT_THAT(printed, HasSubstr("26/02/2032"));
}

} // namespace listingtest
