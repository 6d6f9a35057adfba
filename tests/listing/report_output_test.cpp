#include "tests/listing/listing_fixture.h"

#include "platform/db/connection.h"
#include "platform/db/demo_data.h"
#include "platform/db/params.h"
#include "platform/db/schema.h"
#include "platform/report/report_runner.h"
#include "tests/report/pdf_text.h"
#include "tests/support/test_db.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

namespace listingtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Output = ListingTest;

// Branches 0001 and 0003, periodicities 01 and 02, January to February 2032 (leap year).
struct Expected {
    const char* file;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

const std::vector<Expected>& expectations()
{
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
            answerPickMany({"0001", "0003"});
            click("sbtFili");
            choose("rbtListaPeri");
            answerPickMany({"01", "02"});
            click("sbtPeri");
            setMonths("01/2032", "02/2032");
            auto screenHandler = f.rpddPadrao.BeforeGetQueryParams;
            for (const Expected& e : expectations()) {
                SCOPED_TRACE(e.file);
                int index = -1;
                for (std::size_t i = 0; i < f.reportEntries().size(); ++i)
                    if (f.reportEntries()[i].path.endsWith(QString::fromLatin1(e.file)))
                        index = int(i);
                ASSERT_GE(index, 0);
                f.cbbReportNames->setCurrentIndex(index);
                m_definitions.push_back(f.reportEntries()[std::size_t(index)].path);
                const QString pdf = m_out.filePath(QString::fromLatin1(e.file) + ".pdf");
                f.askPdfPath = [pdf](QWidget*, const QString&) { return pdf; };
                f.rpddPadrao.BeforeGetQueryParams = [&](hostfw::db::Params& p, bool& c) {
                    screenHandler(p, c);
                    m_params.push_back(p);
                };
                click("sbtSalvarPdf");
                EXPECT_TRUE(errors().empty()) << errors().front();
                m_pdfs.push_back(pdf);
            }
        });
        ASSERT_EQ(m_params.size(), expectations().size());
    }

    QTemporaryDir m_out;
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
        EXPECT_EQ(m_params[i].paramByName("L_LST_FILIAL").value().toText(), "_0001_0003_");
        EXPECT_EQ(m_params[i].paramByName("L_LST_PERI").value().toText(), "_01_02_");
    }
}

TEST_F(ReportOutput, TheScreensParametersRenderTheSameOnPostgreSQL)
{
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
        const hostfw::db::Params given = m_params[i];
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
