/*
 * Turns a report definition into rows and then into a PDF, a spreadsheet, a preview or a printout.
 * Each output first goes through run(), which builds the parameters, lets the screen fill them,
 * queries the database and hands the rows back to the screen; the resulting ReportData is then
 * rendered or written. A definition must be set first, and a connection must be available. Errors
 * and cancellation leave as exceptions, except for painting inside the preview.
 */
#include "platform/report/report_runner.h"

#include "platform/report/spreadsheet_writers.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/core/text.h"
#include "platform/db/query.h"
#include "platform/report/report_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace hostfw::report {

namespace {

const int kPdfResolution = 300;

} // namespace

ReportRunner::ReportRunner()
    : execDialog([](QDialog& dialog) { return dialog.exec(); })
{
}

void ReportRunner::setDefinition(ReportDefinition definition)
{
    m_definition = std::move(definition);
    m_hasDefinition = true;
}

// The fallback is looked up at each call, and the result can be null, which run() turns into an
// error.
db::Connection* ReportRunner::connection() const
{
    return m_connection ? m_connection : db::sharedConnection();
}

db::Params ReportRunner::queryParams() const
{
    if (!m_hasDefinition)
        throw Error("report", "no report chosen");
    // Names come from the generic SQL; a name the definition does not describe keeps the type
    // fromSql gave it.
    db::Params params = db::Params::fromSql(m_definition.sql);
    for (db::Param& p : params.items())
        if (const ReportParam* def = m_definition.findParam(p.name()))
            p.setType(def->type);
    return params;
}

ReportData ReportRunner::run()
{
    db::Connection* conn = connection();
    if (!conn)
        throw Error("report", "no database connection for the report");
    // The definition is copied, so a later setDefinition does not alter data already returned.
    ReportData data{m_definition, queryParams(), {}};
    bool cancel = false;
    if (BeforeGetQueryParams)
        BeforeGetQueryParams(data.params, cancel);
    // Abort throws, so a cancelled run sends no query and raises no AfterGetRows.
    if (cancel)
        Abort();
    BusyScope busy(6);
    data.packet = conn->lookUp(m_definition.sqlFor(conn->engine()), data.params);
    if (AfterGetRows)
        AfterGetRows(data);
    return data;
}

int ReportRunner::renderToPdf(const QString& path)
{
    // The query runs before the writer exists, so a cancel or a query error ends here with no PDF
    // begun.
    const ReportData data = run();
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setTitle(QString::fromStdString(data.definition.title));
    writer.setCreator(QStringLiteral("erphost"));
    applyReportPageLayout(writer);
    return renderReport(data, writer);
}

int ReportRunner::saveRows(const QString& path, RowsFile kind)
{
    const ReportData data = run();
    return kind == RowsFile::Xlsx ? writeXlsx(data, path) : writeCsv(data, path);
}

bool ReportRunner::preview(QWidget* parent)
{
    const ReportData data = run();
    QPrinter printer(QPrinter::HighResolution);
    applyReportPageLayout(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QString::fromStdString(data.definition.title));
    // paintRequested comes from Qt's event loop: a failure there is shown, never thrown on.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &data](QPrinter* target) {
                         // Qt can request painting repeatedly; each request reuses the same rows
                         // without a new query. The reference to data holds because the dialog is
                         // destroyed before it. A failed rendering leaves the previous page count.
                         runGuarded([&] { m_lastPages = renderReport(data, *target); });
                     });
    return execDialog(dialog) == QDialog::Accepted;
}

bool ReportRunner::print(QWidget* parent)
{
    const ReportData data = run();
    QPrinter printer(QPrinter::HighResolution);
    applyReportPageLayout(printer);
    printer.setDocName(QString::fromStdString(data.definition.title));
    QPrintDialog dialog(&printer, parent);
    if (execDialog(dialog) != QDialog::Accepted)
        return false;
    renderReport(data, printer);
    return true;
}

std::optional<QString> ReportRunner::saveAs(const ReportCatalog& catalog,
                                            const std::string& caption,
                                            const std::string& label)
{
    // The copy is of a report that runs: its query is opened with the screen's parameters
    // before anything is stored.
    run();
    // A cancel in BeforeGetQueryParams has already left as EAbort, not as an empty result.
    const auto title = hostUi().prompt(caption, label, m_definition.title);
    if (!title || EmptyString(*title))
        return std::nullopt;
    const QString path = catalog.savePathFor(*title);
    // The question appears only for an existing file, and any answer but Yes keeps it.
    if (QFileInfo::exists(path)
        && hostUi().showMessage("Já existe um relatório salvo com o título \"" + trim(*title)
                                    + "\". Deseja substituí-lo?",
                                DialogType::Confirmation, mbYes | mbNo, 0)
               != mrYes)
        return std::nullopt;
    if (!QDir().mkpath(catalog.userFolder()))
        throw Error("report", "cannot create " + catalog.userFolder().toStdString());
    // Only the copy is retitled; the runner keeps its current definition.
    ReportDefinition copy = m_definition;
    copy.title = trim(*title);
    copy.save(path);
    return path;
}

} // namespace hostfw::report
