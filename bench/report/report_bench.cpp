// Times the CMP011 list of many branches for twelve months, rendered to PDF, against the same
// report of a tenth of the branches measured in the same run.
//   report_bench [BRANCHES]    default 1000
//   report_bench --demo DIR    writes both reports of a demo database to DIR (to look at)
#include "platform/core/host_ui.h"
#include "platform/db/schema.h"
#include "platform/report/report_runner.h"
#include "tests/report/calendar_seed.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using hostfw::Date;
using hostfw::report::ReportDefinition;
using hostfw::report::ReportRunner;

QString definitionPath(const char* file)
{
    return QStringLiteral(HOSTFW_REPORTS_SOURCE_DIR) + "/CMP011/" + file;
}

ReportRunner runner(const char* file, hostfw::db::Connection& c, Date from, Date to)
{
    ReportRunner r;
    r.setDefinition(ReportDefinition::load(definitionPath(file)));
    r.setConnection(&c);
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
    void busyShow(int, const std::string&) override {}
    void busyHide() override {}
    void runModal(hostfw::ModalForm&) override {}
};

struct Timing {
    double querySeconds = 0;
    double totalSeconds = 0;
    int pages = 0;
};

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
    t.pages = r.renderToPdf(folder + "/bench" + QString::number(branches) + ".pdf");
    t.totalSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%5d branches: %6zu rows, %5d pages, query %.3f s, query+render %.3f s "
                "(%.2f ms per page)\n",
                branches, rows, t.pages, t.querySeconds, t.totalSeconds,
                1000 * t.totalSeconds / t.pages);
    return t;
}

int demo(const QString& dir)
{
    QDir().mkpath(dir);
    const QString dbPath = dir + "/demo.db";
    QFile::remove(dbPath);
    auto c = hostfw::db::Connection::open("sqlite:" + dbPath.toStdString());
    hostfw::db::migrate(*c);
    const Date today = Date::today();
    hostfw::db::loadDemoData(*c, today);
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
    QApplication app(argc, argv);
    QuietHostUi ui;
    hostfw::setHostUi(&ui);
    try {
        if (argc == 3 && std::string(argv[1]) == "--demo")
            return demo(QString::fromLocal8Bit(argv[2]));
        const int branches = argc > 1 ? std::atoi(argv[1]) : 1000;
        QTemporaryDir folder;
        const Timing base = timeList(branches / 10, folder.path());
        const Timing full = timeList(branches, folder.path());
        std::printf("ratio %d/%d branches: time %.2f, pages %.2f\n", branches, branches / 10,
                    full.totalSeconds / base.totalSeconds,
                    static_cast<double>(full.pages) / base.pages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
