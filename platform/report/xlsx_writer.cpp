/*
 * Turns a query's rows into a one-sheet Excel workbook through libxlsxwriter. tableColumns() fixes
 * the columns, row 0 takes their captions, and writeCell() then stores each value as a date,
 * number or text according to its column's format. The library assembles the file in
 * workbook_close(), so write errors come out there, and the rename to the final name may only
 * follow a successful close.
 */
#include "platform/report/spreadsheet_writers.h"

#include "platform/core/errors.h"
#include "platform/report/report_format.h"
#include "platform/report/report_table.h"

#include <QFile>
#include <QScopeGuard>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace hostfw::report {

namespace {

[[noreturn]] void cannotWrite(const QString& path, const std::string& why)
{
    throw Error("report", "Não foi possível gravar o arquivo \"" + path.toStdString()
                              + "\": " + why);
}

// A value that gives no valid date or no text leaves its cell unwritten, so it is truly empty in
// Excel. Text goes through the string call, which keeps "=1+1" as those characters.
void writeCell(lxw_worksheet* sheet, lxw_row_t r, lxw_col_t c, const Variant& value,
               ColumnFormat format, lxw_format* dateFormat)
{
    if (format == ColumnFormat::Date) {
        const Date d = dateOf(value);
        if (!d.valid())
            return;
        lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, r, c, &when, dateFormat);
        return;
    }
    const std::string text = formatCell(value, format);
    if (text.empty())
        return;
    if (format == ColumnFormat::Integer) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole text must be one number that fits: "1234" is stored as 1234, while "12a" stops
        // at the letter and is stored as text, as is a value too large for long long.
        if (ec == std::errc() && end == text.data() + text.size()) {
            worksheet_write_number(sheet, r, c, static_cast<double>(n), nullptr);
            return;
        }
    }
    worksheet_write_string(sheet, r, c, text.c_str(), nullptr);
}

} // namespace

int writeXlsx(const ReportData& data, const QString& path)
{
    const std::vector<TableColumn> columns = tableColumns(data);
    // Written beside the target and moved over it at the end: never a half-written file.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray partName = target + ".part";
    // Runs on each way out, exceptions included. After a successful rename the .part name no
    // longer exists and the removal does nothing.
    const auto dropPart = qScopeGuard([&] { std::remove(partName.constData()); });

    lxw_workbook* book = workbook_new(partName.constData());
    if (!book)
        cannotWrite(path, "sem memória ou sem acesso à pasta");
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Dados");
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_text_wrap(header);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");

    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        worksheet_write_string(sheet, 0, col, columns[c].caption.c_str(), header);
        // A caption of 4 bytes gives 6 and is raised to 10, one of 20 gives 22, and one of 60 is
        // cut to 40. Dates get 12, enough for the ten characters of dd/mm/aaaa.
        const double width =
            columns[c].format == ColumnFormat::Date ? 12
            : std::clamp(static_cast<double>(columns[c].caption.size()) + 2, 10.0, 40.0);
        worksheet_set_column(sheet, col, col, width, nullptr);
    }
    lxw_row_t r = 1;
    for (const Row& row : data.packet.rows) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            writeCell(sheet, r, static_cast<lxw_col_t>(c), row[columns[c].field],
                      columns[c].format, date);
        ++r;
    }
    worksheet_freeze_panes(sheet, 1, 0);
    // After the loop r is one past the last row: three data rows leave r at 4 and the filter
    // covers rows 0 to 3. Without columns, size() - 1 would wrap round, hence the test.
    if (!columns.empty())
        worksheet_autofilter(sheet, 0, 0, r - 1, static_cast<lxw_col_t>(columns.size() - 1));

    // Closing also releases the workbook, so book, sheet and the formats must not be used after
    // this line.
    const lxw_error rc = workbook_close(book);
    if (rc != LXW_NO_ERROR)
        cannotWrite(path, lxw_strerror(rc));
    if (std::rename(partName.constData(), target.constData()) != 0)
        cannotWrite(path, std::strerror(errno));
    return static_cast<int>(data.packet.rows.size());
}

} // namespace hostfw::report
