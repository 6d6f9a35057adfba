// Times the CMP011 list of many branches for twelve months, rendered to PDF, against the same
// report of a tenth of the branches measured in the same run; then the rendering alone
// against two floors painted with QPdfWriter in the same run: the same cells drawn directly
// (drawText, no layout, no eliding), and the same with each distinct text shaped once and
// its glyph runs kept, as the report keeps them.
//   report_bench [BRANCHES]    default 1000
//   report_bench --demo DIR    writes both reports of a demo database to DIR (to look at)
#include "platform/core/host_ui.h"
#include "platform/db/schema.h"
#include "platform/report/report_format.h"
#include "platform/report/report_renderer.h"
#include "platform/report/report_runner.h"
#include "tests/report/calendar_seed.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using hostfw::Date;
using hostfw::report::ReportDefinition;
using hostfw::report::ReportRunner;

// The directory is a string literal fixed at build time, so the JSON definitions are read from the
// source tree, whatever the working directory.
QString definitionPath(const char* file)
{
    return QStringLiteral(HOSTFW_REPORTS_SOURCE_DIR) + "/CMP011/" + file;
}

// Only the address of `c` goes into the runner, so the connection has to outlive the runner this
// returns.
ReportRunner runner(const char* file, hostfw::db::Connection& c, Date from, Date to)
{
    ReportRunner r;
    r.setDefinition(ReportDefinition::load(definitionPath(file)));
    r.setConnection(&c);
    // The dates are captured by value because the hook is called after this function has returned,
    // when its parameters are gone.
    r.BeforeGetQueryParams = [from, to](hostfw::db::Params& p, bool&) {
        p.paramByName("P_IN_LIM_SEG").setAsInteger(1);
        p.paramByName("L_LST_FILIAL").setAsString("T");
        p.paramByName("L_LST_PERI").setAsString("T");
        p.paramByName("P_DTINI").setAsDateTime(from);
        p.paramByName("P_DTFIM").setAsDateTime(to);
    };
    return r;
}

// No dialog is ever shown here; the runner only asks for its busy indicator.
class QuietHostUi : public hostfw::HostUi {
public:
    void showError(const std::string& text) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    // Each question is answered at once with a cancel or an empty choice, so a run with nobody at
    // the screen can't block on one.
    int showMessage(const std::string&, hostfw::DialogType, unsigned, int) override
    {
        return hostfw::mrCancel;
    }
    int alert(const std::string&, hostfw::DialogType, const std::vector<std::string>&) override
    {
        return 0;
    }
    std::optional<int> pickOne(const std::string&, const hostfw::ListTable&) override
    {
        return std::nullopt;
    }
    std::optional<std::vector<int>> pickMany(const std::string&, const hostfw::ListTable&,
                                             const std::vector<int>&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> prompt(const std::string&, const std::string&,
                                      const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> askSavePath(const std::string&, const std::string&,
                                           const std::string&) override
    {
        return std::nullopt;
    }
    void busyShow(int, const std::string&) override {}
    void busyHide() override {}
    void runModal(hostfw::ModalForm&) override {}
};

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. `v`
// must not be empty; of five samples it picks index 2, and of an even count the upper of the
// middle two.
double cmpMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The two times come from separate runs and overlap in what they cover: `totalSeconds` includes
// fetching the rows again, so they are not to be added up.
struct Timing {
    double querySeconds = 0;
    double totalSeconds = 0;
    int pages = 0;
};

// Leaves bench<branches>.db behind in `folder`. compareWithFloors opens that file by the same name
// without migrating or seeding it, so this has to run first for the same count.
Timing timeList(int branches, const QString& folder)
{
    const QString dbPath = folder + "/bench" + QString::number(branches) + ".db";
    auto c = hostfw::db::Connection::open("sqlite:" + dbPath.toStdString());
    hostfw::db::migrate(*c);
    hostfw::test::seedManyBranches(*c, branches, 2024);
    ReportRunner r = runner("lista_entregas.json", *c, Date(2024, 1, 1), Date(2024, 12, 31));

    Timing t;
    const auto q0 = Clock::now();
    const auto rows = r.run().packet.rows.size();
    t.querySeconds = std::chrono::duration<double>(Clock::now() - q0).count();
    const auto t0 = Clock::now();
    // renderToPdf gets its own data (demo calls it with no run() before), which is why this figure
    // is printed as query+render.
    t.pages = r.renderToPdf(folder + "/bench" + QString::number(branches) + ".pdf");
    t.totalSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%5d branches: %6zu rows, %5d pages, query %.3f s, query+render %.3f s "
                "(%.2f ms per page)\n",
                branches, rows, t.pages, t.querySeconds, t.totalSeconds,
                1000 * t.totalSeconds / t.pages);
    return t;
}

// The cells of the list as the report shows them, with the widths of its columns.
struct Cells {
    std::vector<QString> texts; // row-major
    // In device units of the writer that was measured, not in millimetres, so they hold only for a
    // writer of the same resolution.
    std::vector<double> widths;
    std::vector<Qt::Alignment> align;
};

// Measures with the metrics of `device`, so its resolution and page layout must be set before the
// call. The formatting of the values is done here too, which keeps it out of the time floorSeconds
// takes.
Cells listCells(const hostfw::report::ReportData& data, const hostfw::report::Internal::PageGeometry& g,
                QPaintDevice& device)
{
    using hostfw::report::ColumnAlign;
    Cells cells;
    const QFontMetricsF body(g.body, &device);
    const double charW = body.horizontalAdvance(QLatin1Char('0'));
    std::vector<int> index;
    for (const auto& c : data.definition.layout.columns) {
        // Looked up once per column, so the loop over the rows does no search by name.
        index.push_back(data.packet.fieldIndex(c.field));
        // A positive width in millimetres wins; otherwise the width is counted in digits plus 2
        // mm. floorSeconds takes those 2 mm off again as margins, so a column of 10 characters
        // keeps exactly ten digit widths for its text.
        cells.widths.push_back(c.widthMm > 0 ? g.mm(c.widthMm) : c.widthChars * charW + g.mm(2));
        cells.align.push_back(Qt::AlignVCenter
                              | (c.align == ColumnAlign::Right    ? Qt::AlignRight
                                 : c.align == ColumnAlign::Center ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft));
    }
    const auto& columns = data.definition.layout.columns;
    for (const auto& row : data.packet.rows)
        for (std::size_t c = 0; c < columns.size(); ++c)
            cells.texts.push_back(QString::fromStdString(hostfw::report::formatCell(
                row[static_cast<std::size_t>(index[c])], columns[c].format)));
    return cells;
}

// Paints the cells on `pages` pages of a PDF, as many rows a page as the report has; with
// `shapeOnce`, each distinct text of a column is laid out once and its glyph runs kept and
// drawn again, aligned in the cell, as the report keeps them (QStaticText would not do: on
// a PDF it lays the text out again at every draw).
double floorSeconds(const hostfw::report::ReportData& data, int pages, bool shapeOnce,
                    const QString& path)
{
    QPdfWriter writer(path);
    // The resolution comes before the geometry and the metrics below, which are derived from the
    // writer as it stands. It is the same 300 as in compareWithFloors, so both sides paint at one
    // scale.
    writer.setResolution(300);
    hostfw::report::applyReportPageLayout(writer);
    const auto g = hostfw::report::Internal::pageGeometry(writer);
    const Cells cells = listCells(data, g, writer);
    const std::size_t columns = cells.widths.size();
    const std::size_t rows = cells.texts.size() / columns;
    // Rounded up so that the rows never need more than `pages` pages: 1000 rows on 30 pages give
    // 1029 / 30 = 34 a page, and 30 * 34 = 1020 holds them all. `pages` must not be zero.
    const std::size_t perPage = (rows + static_cast<std::size_t>(pages) - 1) / pages;
    const double rowH = QFontMetricsF(g.body, &writer).height() + g.mm(1);
    struct Shaped {
        QList<QGlyphRun> runs;
        double advance = 0;
        double height = 0;
    };
    // Local to the call, so each measurement pays once for shaping every distinct text and none
    // profits from the round before.
    QHash<QString, Shaped> shaped; // by column and text

    // The clock starts after the cells are formatted and measured: only painting and finishing the
    // PDF count.
    const auto t0 = Clock::now();
    QPainter painter(&writer);
    painter.setFont(g.body);
    for (std::size_t r = 0; r < rows; ++r) {
        // The painter begins on a first page that is already there; a newPage() at row 0 would
        // leave it blank.
        if (r > 0 && r % perPage == 0)
            writer.newPage();
        double x = 0;
        const double y = static_cast<double>(r % perPage) * rowH;
        for (std::size_t c = 0; c < columns; ++c) {
            const QString& text = cells.texts[r * columns + c];
            const QRectF cell(x + g.mm(1), y, cells.widths[c] - g.mm(2), rowH);
            if (shapeOnce) {
                // The separator keeps column and text apart: without it column 1 with "23" and
                // column 12 with "3" would both be "123" and share one entry.
                const QString key = QString::number(c) + QChar(0x1f) + text;
                auto it = shaped.find(key);
                if (it == shaped.end()) {
                    Shaped one;
                    // Given the writer as its device, so the glyphs are sized for the PDF's
                    // resolution and not for the screen's.
                    QTextLayout layout(text, g.body, &writer);
                    // QTextLayout otherwise throws most of its layout away at endLayout(), and the
                    // glyph runs are read after that.
                    layout.setCacheEnabled(true);
                    QTextOption option;
                    // Only one line is created below, so the text must not wrap: whatever went to
                    // a second line would be lost.
                    option.setWrapMode(QTextOption::NoWrap);
                    layout.setTextOption(option);
                    layout.beginLayout();
                    QTextLine line = layout.createLine();
                    if (line.isValid()) {
                        // Setting the width is what lays the text out on the line; its advance and
                        // height mean nothing before this.
                        line.setLineWidth(cell.width());
                        line.setPosition(QPointF(0, 0));
                    }
                    layout.endLayout();
                    if (line.isValid()) {
                        one.advance = line.horizontalAdvance();
                        one.height = line.ascent() + line.descent();
                        // The runs are values that share their data, so they stay usable after
                        // `layout` is gone at the end of this block.
                        one.runs = layout.glyphRuns();
                    }
                    // Stored even if no line came out: such an entry has no runs, draws nothing
                    // and is not tried again. The iterator then serves a new text and a known one
                    // alike.
                    it = shaped.insert(key, std::move(one));
                }
                // Alignment is worked out at each draw because the runs were laid out from 0. With
                // a cell 200 wide and a text of 80, right alignment moves it by 120 and centring
                // by 60; left alignment leaves it here.
                double left = cell.left();
                if (cells.align[c] & Qt::AlignRight)
                    left += cell.width() - it->advance;
                else if (cells.align[c] & Qt::AlignHCenter)
                    left += (cell.width() - it->advance) / 2;
                // This is the top of the line, not its baseline: the positions inside the runs
                // already include the ascent.
                const double top = cell.top() + (cell.height() - it->height) / 2;
                for (const QGlyphRun& run : it->runs)
                    painter.drawGlyphRun(QPointF(left, top), run);
            } else {
                // The direct floor: the text is shaped anew for every cell, even where the same
                // one was drawn a row before.
                painter.drawText(cell, static_cast<int>(cells.align[c]), text);
            }
            x += cells.widths[c];
        }
    }
    // Ending the painter writes out the rest of the PDF, so it has to come before the clock is
    // read.
    painter.end();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The report's own rendering of the list against the floors, in the same run: medians.
void compareWithFloors(int branches, const QString& folder)
{
    // The database timeList left for this count; it is opened as it is.
    const QString dbPath = folder + "/bench" + QString::number(branches) + ".db";
    auto c = hostfw::db::Connection::open("sqlite:" + dbPath.toStdString());
    ReportRunner r = runner("lista_entregas.json", *c, Date(2024, 1, 1), Date(2024, 12, 31));
    // Queried once, outside the clocks, so the report and both floors paint the very same rows.
    const auto data = r.run();
    std::vector<double> report, direct, once;
    int pages = 0;
    // The three are measured in turn within each round, so a slow spell of the machine falls on
    // all of them and not on one.
    for (int i = 0; i < 5; ++i) {
        QPdfWriter writer(folder + "/render.pdf");
        writer.setResolution(300);
        hostfw::report::applyReportPageLayout(writer);
        const auto t0 = Clock::now();
        // Has to come first in the round: the floors spread their rows over the page count it
        // returns.
        pages = hostfw::report::renderReport(data, writer);
        report.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        direct.push_back(floorSeconds(data, pages, false, folder + "/direct.pdf"));
        once.push_back(floorSeconds(data, pages, true, folder + "/once.pdf"));
    }
    const auto perPage = [pages](const std::vector<double>& v) {
        return 1000 * cmpMedian(v) / pages;
    };
    std::printf("render only, %d pages, medians of 5 (ms per page): report %.2f, "
                "QPdfWriter direct %.2f, QPdfWriter each text's glyph runs kept %.2f\n",
                pages, perPage(report), perPage(direct), perPage(once));
    // Ratios of the medians, not medians of the ratios; above 1 the report is slower than the
    // floor. The page count is the same on both sides and cancels out.
    std::printf("ratio report/direct floor %.2f, report/glyph-runs floor %.2f\n",
                cmpMedian(report) / cmpMedian(direct), cmpMedian(report) / cmpMedian(once));
}

int demo(const QString& dir)
{
    QDir().mkpath(dir);
    const QString dbPath = dir + "/demo.db";
    // Removed before the open, so a second run into the same directory migrates and fills an empty
    // file instead of adding to the old one.
    QFile::remove(dbPath);
    auto c = hostfw::db::Connection::open("sqlite:" + dbPath.toStdString());
    hostfw::db::migrate(*c);
    const Date today = Date::today();
    hostfw::db::loadDemoData(*c, today);
    // The whole current year, so the reports in DIR change with the year in which they are made.
    const Date from(today.year(), 1, 1);
    const Date to(today.year(), 12, 31);
    for (const char* file : {"lista_entregas.json", "visao_anual.json"}) {
        ReportRunner r = runner(file, *c, from, to);
        const QString out = dir + "/" + QString(file).replace(".json", ".pdf");
        std::printf("%s: %d pages\n", out.toUtf8().constData(), r.renderToPdf(out));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts are used, so it is created ahead of any
    // measuring or painting.
    QApplication app(argc, argv);
    QuietHostUi ui;
    // Only the address is handed over, so `ui` lives in main, outside the try block, and outlasts
    // every runner.
    hostfw::setHostUi(&ui);
    try {
        if (argc == 3 && std::string(argv[1]) == "--demo")
            return demo(QString::fromLocal8Bit(argv[2]));
        const int branches = argc > 1 ? std::atoi(argv[1]) : 1000;
        // Deleted with its databases and PDFs when the block ends. It is shared by the calls below
        // because compareWithFloors reads what the second timeList wrote.
        QTemporaryDir folder;
        const Timing base = timeList(branches / 10, folder.path());
        const Timing full = timeList(branches, folder.path());
        // With the default of 1000 against 100 branches, a time that grows in step with the data
        // gives a ratio near 10; well above the ratio of the pages, the cost of a page is rising.
        std::printf("ratio %d/%d branches: time %.2f, pages %.2f\n", branches, branches / 10,
                    full.totalSeconds / base.totalSeconds,
                    static_cast<double>(full.pages) / base.pages);
        compareWithFloors(branches, folder.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
