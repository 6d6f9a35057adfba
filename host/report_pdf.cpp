/*
 * Renders one installed report to a PDF without a user. It walks the catalogue of a report code,
 * loads the first entry that is not marked saved and has the wanted file name, and supplies the
 * query parameters through the runner's callback instead of a screen. When the loop finds no such
 * entry, the function ends in an exception.
 */
#include "host/report_pdf.h"

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/db/params.h"
#include "platform/report/report_catalog.h"
#include "platform/report/report_runner.h"

#include <QFileInfo>

namespace hostfw {

namespace {

const char* const kReportCode = "CMP011";
const char* const kDeliveryListFile = "lista_entregas.json";

} // namespace

int writeDeliveryListPdf(const QString& path)
{
    const report::ReportCatalog catalog(kReportCode);
    for (const auto& entry : catalog.entries()) {
        if (entry.saved || QFileInfo(entry.path).fileName() != kDeliveryListFile)
            continue;
        report::ReportRunner runner;
        runner.setDefinition(report::ReportDefinition::load(entry.path));
        // Read once and captured by value, so both ends of the period share one year: 2024 gives 1
        // January to 31 December 2024.
        const int year = Date::today().year();
        // "T" is the listing screen's "all" for branch and periodicity lists.
        runner.BeforeGetQueryParams = [year](db::Params& params, bool&) {
            params.paramByName("L_LST_FILIAL").setAsString("T");
            params.paramByName("L_LST_PERI").setAsString("T");
            params.paramByName("P_DTINI").setAsDateTime(DateTime(Date(year, 1, 1)));
            params.paramByName("P_DTFIM").setAsDateTime(DateTime(Date(year, 12, 31)));
            params.paramByName("P_IN_LIM_SEG").setAsInteger(0);
        };
        return runner.renderToPdf(path);
    }
    throw Error("report", catalog.notFoundText("Relatório " + std::string(kDeliveryListFile)
                                               + " de %s não encontrado em %s"));
}

} // namespace hostfw
