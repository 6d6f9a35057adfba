/*
 * Renders reports built in memory to PDF files in temporary folders and judges them from outside,
 * without a database. Page structure and wording are checked on text extracted from the PDF;
 * colours and exact painting are checked on images made by pdftoppm, which must be installed. A
 * test gets its report from data, adds rows, renders it and then reads the file back. The last
 * test compares two ways of drawing text, which must give identical pages.
 */
#include "platform/report/report_renderer.h"

#include "tests/report/pdf_text.h"

#include <QImage>
#include <QJsonDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using hostfw::Date;
using hostfw::Variant;
using hostfw::report::ReportData;
using hostfw::report::ReportDefinition;

namespace {

// One column is sized by width and the other by widthMm, so both ways are drawn. The heading shows
// the row's G in place of {G}.
const char* const kListJson = R"({"title": "Lista de teste", "code": "TST001",
  "query": {"sql": "SELECT G, D, T FROM X WHERE :P_DTINI <= D AND D <= :P_DTFIM",
            "params": [{"name": "P_DTINI", "type": "datetime", "caption": "De"},
                       {"name": "P_DTFIM", "type": "datetime", "caption": "Até"}]},
  "layout": {"group": {"fields": ["G"], "heading": "Grupo {G}"},
             "columns": [{"field": "D", "caption": "Data de entrega", "width": 11,
                          "format": "date"},
                         {"field": "T", "caption": "Texto", "widthMm": 30}]}})";

// This query selects no T, yet the calendar tests still give a third, null value in each row to
// match the three fields that data declares.
const char* const kCalendarJson = R"({"title": "Anual de teste", "code": "TST001",
  "query": {"sql": "SELECT G, D FROM X WHERE :P_DTINI <= D AND D <= :P_DTFIM",
            "params": [{"name": "P_DTINI", "type": "datetime"},
                       {"name": "P_DTFIM", "type": "datetime"}]},
  "layout": {"kind": "calendar", "group": {"fields": ["G"], "heading": "Grupo {G}"},
             "dateField": "D", "fromParam": "P_DTINI", "toParam": "P_DTFIM"}})";

// Builds what a query would have returned, except the rows: the definition, the parameter values
// and the field list. Tests append rows in the order G, D, T, because a row is a bare list of
// values that belong to the fields by position.
ReportData data(const char* json, Date from, Date to)
{
    ReportData d;
    d.definition = ReportDefinition::fromJson(QJsonDocument::fromJson(json).object());
    d.params.add("P_DTINI", hostfw::FieldType::DateTime).setValue(from);
    d.params.add("P_DTFIM", hostfw::FieldType::DateTime).setValue(to);
    const hostfw::FieldType types[] = {hostfw::FieldType::String, hostfw::FieldType::Date,
                                       hostfw::FieldType::String};
    const char* names[] = {"G", "D", "T"};
    for (int i = 0; i < 3; ++i) {
        hostfw::FieldDef f;
        f.name = names[i];
        f.type = types[i];
        d.packet.fields.push_back(f);
    }
    return d;
}

int render(const ReportData& d, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(150);
    hostfw::report::applyReportPageLayout(writer);
    return hostfw::report::renderReport(d, writer);
}

TEST(ReportRendererTest, LongGroupsRunOverPagesWithHeadingAndColumnHeaderOnEach)
{
    QTemporaryDir dir;
    ReportData d = data(kListJson, Date(2024, 1, 1), Date(2024, 12, 31));
    // The 150 rows run from 1 January to 29 May 2024, more than a page holds, so group A has to
    // break across pages. The single row of B then shows what follows a long group.
    for (int i = 0; i < 150; ++i)
        d.packet.rows.push_back({Variant("A"), Variant(Date(2024, 1, 1).addDays(i)),
                                 Variant("linha " + std::to_string(i))});
    d.packet.rows.push_back({Variant("B"), Variant(Date(2024, 12, 1)), Variant("única")});
    const int pages = render(d, dir.filePath("l.pdf"));
    ASSERT_GE(pages, 3);
    // Each page's text ends with a form feed. Skipping empty parts drops the piece after the last
    // one, which leaves one text per page.
    const QStringList texts = hostfw::test::pdfTextCompact(dir.filePath("l.pdf"))
                                  .split(QChar('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(texts.size(), pages);
    int rows = 0;
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p);
        const QString& t = texts[p];
        EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(pages)));
        EXPECT_TRUE(t.contains("Lista de teste"));
        EXPECT_TRUE(t.contains("De: 01/01/2024 | Até: 31/12/2024"));
        EXPECT_TRUE(t.contains("Texto"));
        EXPECT_TRUE(t.contains("Grupo "));
        // The continuation heading belongs on a page after the first that still holds rows of A,
        // the ones reading linha. If B had a page to itself, the heading must not be there.
        EXPECT_EQ(t.contains("Grupo A (continuação)"), p > 0 && t.contains("linha"));
        // The total over the pages catches rows lost or repeated at a page break.
        rows += static_cast<int>(t.count(QStringLiteral("linha ")));
    }
    EXPECT_EQ(rows, 150);
    EXPECT_TRUE(texts.last().contains("Grupo B"));
    EXPECT_TRUE(texts.last().contains("01/12/2024 única"));
}

TEST(ReportRendererTest, NoRowsGiveOnePageSayingSo)
{
    QTemporaryDir dir;
    const ReportData d = data(kListJson, Date(2024, 1, 1), Date(2024, 1, 31));
    EXPECT_EQ(render(d, dir.filePath("e.pdf")), 1);
    EXPECT_TRUE(hostfw::test::pdfTextCompact(dir.filePath("e.pdf"))
                    .contains("Nenhum registro encontrado para os parâmetros informados."));
}

// Pixels of the delivery green in the first page, at a low resolution.
int greenPixels(const QString& pdf)
{
    // pdftoppm adds .png to this name itself, and with -singlefile it adds no page number.
    const QString base = pdf + ".page";
    QProcess p;
    p.start("pdftoppm", {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf, base});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    const QImage image(base + ".png");
    // Not fatal: a null image has width and height 0, so the loops below do nothing and the count
    // is 0.
    EXPECT_FALSE(image.isNull());
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The chain of comparisons counts as 1 or 0. Edge pixels blended with white paper have
            // too much red and blue to be counted.
            count += c.red() < 40 && c.green() > 100 && c.green() < 160 && c.blue() < 40;
        }
    return count;
}

TEST(ReportRendererTest, TheCalendarMarksEachDeliveryDayOfTheChosenMonths)
{
    QTemporaryDir dir;
    // The range starts in the previous year, so the calendar has to carry its months over the year
    // end.
    ReportData three = data(kCalendarJson, Date(2023, 12, 1), Date(2024, 2, 29));
    for (const int day : {5, 12, 29})
        three.packet.rows.push_back({Variant("A"), Variant(Date(2024, 2, day)), Variant()});
    // Copied after the February days were added, so it ends with those three and three in January,
    // six in all. The next copy swaps the rows for one date outside the range, which leaves the
    // same months without a mark.
    ReportData six = three;
    for (const int day : {2, 9, 16})
        six.packet.rows.push_back({Variant("A"), Variant(Date(2024, 1, day)), Variant()});
    ReportData none = three;
    none.packet.rows = {{Variant("A"), Variant(Date(2022, 1, 3)), Variant()}};
    render(three, dir.filePath("3.pdf"));
    render(six, dir.filePath("6.pdf"));
    render(none, dir.filePath("0.pdf"));

    const QString text = hostfw::test::pdfTextCompact(dir.filePath("3.pdf"));
    EXPECT_TRUE(text.contains("Dezembro 2023"));
    EXPECT_TRUE(text.contains("Janeiro 2024"));
    EXPECT_TRUE(text.contains("Fevereiro 2024"));
    EXPECT_FALSE(text.contains("Março 2024"));
    EXPECT_FALSE(text.contains("Novembro 2023"));

    const int g0 = greenPixels(dir.filePath("0.pdf"));
    const int g3 = greenPixels(dir.filePath("3.pdf"));
    const int g6 = greenPixels(dir.filePath("6.pdf"));
    // Nothing but the marks may fall within the green bounds, or the ratio below would measure
    // something else.
    EXPECT_EQ(g0, 0);
    ASSERT_GT(g3, 0);
    // Six marked days against three should double the green area. The tolerance accepts 1.75 to
    // 2.25, since at this low resolution the edges of the marks do not fall on whole pixels.
    EXPECT_NEAR(static_cast<double>(g6) / g3, 2.0, 0.25);
}

} // namespace

namespace {

int renderWith(const ReportData& d, const QString& path, hostfw::report::TextShaping shaping)
{
    QPdfWriter writer(path);
    writer.setResolution(150);
    writer.setCreator(QStringLiteral("test")); // the same metadata either way
    hostfw::report::applyReportPageLayout(writer);
    return hostfw::report::renderReport(d, writer, shaping);
}

// Each page of the PDF as pdftoppm paints it.
std::vector<QImage> pageImages(const QString& pdf)
{
    QProcess p;
    p.start("pdftoppm", {"-png", "-r", "100", pdf, pdf + ".page"});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    std::vector<QImage> pages;
    // Reads page 1, 2 and so on until a file is missing. pdftoppm pads the numbers with zeros once
    // a document has ten pages, so the reports compared here have to stay below that.
    for (int n = 1;; ++n) {
        const QImage image(pdf + QStringLiteral(".page-%1.png").arg(n));
        if (image.isNull())
            break;
        pages.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}

// Overruns the 30 mm text column of the list; the calendar data uses it twice in one group name to
// overrun the heading as well.
const std::string kLongText =
    "Transferido de feriado com um texto muito mais longo que a coluna inteira";

} // namespace

// Texts shaped once per render paint the same pages as drawText laying out each one afresh:
// short and long cells (elided), alignments, long headings, calendars' month grids.
TEST(ReportRendererTest, TextsShapedOncePaintTheSamePagesAsPlainDrawing)
{
    QTemporaryDir dir;
    // Dates come round again after 40 rows and the three texts take turns, so the same text is
    // drawn many times in one render, which is where shaping it once matters.
    ReportData list = data(kListJson, Date(2024, 1, 1), Date(2024, 12, 31));
    for (int i = 0; i < 120; ++i)
        list.packet.rows.push_back(
            {Variant(i < 60 ? std::string("A") : "B com um nome de grupo tão longo que passa da "
                                                 "largura inteira da página do relatório"),
             Variant(Date(2024, 1, 1).addDays(i % 40)),
             Variant(i % 3 == 0 ? kLongText : i % 3 == 1 ? "Manual" : "Calculado")});
    ReportData calendar = data(kCalendarJson, Date(2024, 1, 1), Date(2024, 12, 31));
    // Forty days, nine apart, from 3 January to 19 December 2024; the second group starts on 1
    // July.
    for (int i = 0; i < 40; ++i)
        calendar.packet.rows.push_back(
            {Variant(i < 20 ? std::string("0001") : "0002 " + kLongText + " " + kLongText),
             Variant(Date(2024, 1, 3).addDays(9 * i)), Variant()});

    for (const auto& [name, report] : {std::pair{"list", &list}, {"calendar", &calendar}}) {
        SCOPED_TRACE(name);
        const QString once = dir.filePath(QString(name) + "-once.pdf");
        const QString plain = dir.filePath(QString(name) + "-plain.pdf");
        const int pages = renderWith(*report, once, hostfw::report::TextShaping::Once);
        ASSERT_EQ(renderWith(*report, plain, hostfw::report::TextShaping::Plain), pages);
        const auto a = pageImages(once);
        const auto b = pageImages(plain);
        // Checked against the renderer's own count, because two empty lists of images would also
        // compare as equal.
        ASSERT_EQ(static_cast<int>(a.size()), pages);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t p = 0; p < a.size(); ++p)
            EXPECT_TRUE(a[p] == b[p]) << "page " << p + 1 << " differs";
    }
    // The long cells were elided, the short ones not.
    const QString text = hostfw::test::pdfTextCompact(dir.filePath("list-once.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Transferido de f…")));
    EXPECT_FALSE(text.contains(QString::fromStdString(kLongText)));
    EXPECT_TRUE(text.contains("Calculado"));
}
