/*
 * Writes a report's rows as semicolon-separated UTF-8 text, one record per packet row under a
 * record of captions. The whole text is built in memory first, each field passing through
 * csvField, and then goes to disk in one replacement step.
 */
#include "platform/report/spreadsheet_writers.h"

#include "platform/core/errors.h"
#include "platform/report/report_format.h"
#include "platform/report/report_table.h"

#include <QSaveFile>

#include <string>

namespace hostfw::report {

namespace {

// The apostrophe goes in before the quoting test, so the Text cell =1;2 becomes "'=1;2", while an
// Integer column's -5 gets no prefix.
std::string csvField(std::string text, ColumnFormat format)
{
    // A text cell is data, not a formula, whatever the database holds.
    if (format == ColumnFormat::Text && !text.empty()
        && std::string("=+-@\t\r").find(text.front()) != std::string::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

int writeCsv(const ReportData& data, const QString& path)
{
    const std::vector<TableColumn> columns = tableColumns(data);
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < columns.size(); ++c)
        out += (c ? ";" : "") + csvField(columns[c].caption, ColumnFormat::Text);
    out += "\r\n";
    for (const Row& row : data.packet.rows) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            out += (c ? ";" : "")
                   + csvField(formatCell(row[columns[c].field], columns[c].format),
                              columns[c].format);
        out += "\r\n";
    }
    // QSaveFile replaces the target only on commit, which runs only after a full write, so a
    // failure leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(out.data(), static_cast<qint64>(out.size()))
               != static_cast<qint64>(out.size())
        || !file.commit())
        throw Error("report", "Não foi possível gravar o arquivo \"" + path.toStdString()
                                  + "\": " + file.errorString().toStdString());
    return static_cast<int>(data.packet.rows.size());
}

} // namespace hostfw::report
