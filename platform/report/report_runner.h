#pragma once

#include "platform/core/messages.h"
#include "platform/report/report_catalog.h"
#include "platform/report/report_page.h"

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace hostfw::report {

// The report designer component of the report form: for a definition and a connection it
// builds the query's parameter collection, lets the screen fill it (BeforeGetQueryParams),
// runs the query with the values bound and renders the rows to PDF, the print preview or a
// printer. Everything runs on the calling (user-interface) thread; errors are hostfw::Error
// and travel to the caller's event guard.
class ReportRunner {
public:
    ReportRunner();

    void setDefinition(ReportDefinition definition);
    const ReportDefinition& definition() const { return m_definition; }
    bool hasDefinition() const { return m_hasDefinition; }

    // The connection the query runs on; the host's shared connection when none is set.
    void setConnection(db::Connection* connection) { m_connection = connection; }
    db::Connection* connection() const;

    // Raised with the query's parameter collection before every run. Setting a name the
    // query does not declare throws (Params::paramByName), which ends the output. The screen
    // may set the flag to stop the output silently.
    std::function<void(db::Params& params, bool& cancel)> BeforeGetQueryParams;

    // Raised with the query's rows before they are rendered or saved: the screen may fill
    // columns the query leaves empty with values only the application server knows.
    std::function<void(ReportData& data)> AfterGetRows;

    // The parameters the query declares, typed as the definition says, all Null.
    db::Params queryParams() const;
    // Raises BeforeGetQueryParams, runs the query, then raises AfterGetRows. Throws EAbort
    // when the screen cancels.
    ReportData run();

    // Each of these runs the report afresh. Returns the number of pages written.
    int renderToPdf(const QString& path);
    // The rows of the report as a spreadsheet (spreadsheet_writers.h); returns the rows.
    enum class RowsFile { Xlsx, Csv };
    int saveRows(const QString& path, RowsFile kind);
    // Qt's print preview; false when the user closed it without printing.
    bool preview(QWidget* parent);
    // The print dialog, then the printer; false when the user cancelled.
    bool print(QWidget* parent);

    // Asks a new title (prompt with the catalogue's "NovoCaption" and "NovoPrompt") and stores
    // a copy of the definition under it in the catalogue's user folder. Returns the new file,
    // or nothing when the user cancelled or gave a blank title.
    std::optional<QString> saveAs(const ReportCatalog& catalog, const std::string& caption,
                                  const std::string& label);

    // How the modal Qt dialogs of preview and print are run: exec() unless replaced (tests
    // drive the dialog and return its result instead of waiting for a user).
    std::function<int(QDialog& dialog)> execDialog;

    // Pages painted by the last preview, for whoever looks at it.
    int lastPageCount() const { return m_lastPages; }

private:
    ReportDefinition m_definition;
    bool m_hasDefinition = false;
    db::Connection* m_connection = nullptr;
    int m_lastPages = 0;
};

} // namespace hostfw::report
