/*
 * Reads spreadsheet files back so that tests can check their content. An XLSX file is a zip of XML
 * parts: readXlsx has unzip print three of them, loads the shared strings and number formats
 * first, and then resolves the cells of the first sheet against both. readCsv is a small parser
 * that also reports the byte order mark and the line ends. A file that cannot be read is recorded
 * as a test failure, and the caller still gets a result.
 */
#include "tests/report/spreadsheet_files.h"

#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace hostfw::test {

namespace {

QByteArray unzipMember(const QString& path, const QString& member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
    const bool done = p.waitForFinished(60000);
    // A failure here does not stop the caller. The output is then empty or cut short, and the XML
    // loops still finish, because atEnd is also true after a parse error.
    EXPECT_TRUE(done && p.exitCode() == 0) << "unzip -p " << member.toStdString();
    return p.readAllStandardOutput();
}

// Turns the letters of a cell reference into a column counted from 0, reading them in base 26 with
// A as 1. For AB12, A gives 1, B gives 1 * 26 + 2 = 28, and the result is 27. Capital letters are
// expected; a reference without letters gives -1.
int columnOf(const QString& ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        col = col * 26 + (c.unicode() - 'A' + 1);
    }
    return col - 1;
}

} // namespace

Sheet readXlsx(const QString& path)
{
    QStringList shared;
    {
        QXmlStreamReader xml(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            // One si is one shared string, but its text may be split into several t parts with
            // their own formatting. They are joined, so a position in the list stays equal to the
            // index that cells use.
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (inSi && xml.isStartElement() && xml.name() == QLatin1String("t")) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                inSi = false;
                shared << current;
            }
        }
    }
    // Style index -> number format code.
    std::vector<QString> formats;
    {
        std::map<int, QString> custom;
        QXmlStreamReader xml(unzipMember(path, QStringLiteral("xl/styles.xml")));
        // Style sheets also have xf elements in cellStyleXfs; counting those would shift the index
        // that cells refer to.
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("numFmt"))
                custom[xml.attributes().value("numFmtId").toInt()] =
                    xml.attributes().value("formatCode").toString();
            else if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
            else if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf")) {
                const int id = xml.attributes().value("numFmtId").toInt();
                // A built-in format has no code in the file. It gets an empty string but still
                // takes its place, so later indexes stay right.
                formats.push_back(custom.count(id) ? custom[id] : QString());
            }
        }
    }
    Sheet sheet;
    QXmlStreamReader xml(unzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("pane"))
            sheet.headerFrozen = xml.attributes().value("ySplit") == QLatin1String("1")
                                 && xml.attributes().value("state") == QLatin1String("frozen");
        if (xml.name() == QLatin1String("row"))
            sheet.rows.emplace_back();
        if (xml.name() != QLatin1String("c") || sheet.rows.empty())
            continue;
        const auto attrs = xml.attributes();
        const int col = columnOf(attrs.value("r").toString());
        const bool text = attrs.value("t") == QLatin1String("s");
        // A cell without a style attribute gives 0, the first style.
        const int style = attrs.value("s").toInt();
        SheetCell cell;
        cell.isText = text;
        cell.numberFormat = style < static_cast<int>(formats.size()) ? formats[style] : QString();
        // Reads on to the cell's end tag, so the outer loop resumes after it. A cell without a v
        // element keeps an empty value.
        while (!(xml.isEndElement() && xml.name() == QLatin1String("c")) && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                const QString v = xml.readElementText();
                // A text cell holds an index into the shared strings, other cells the value
                // itself. An index out of range gives an empty string.
                cell.value = text ? shared.value(v.toInt()) : v;
            }
        }
        sheet.rows.back()[col] = cell;
    }
    return sheet;
}

CsvFile readCsv(const QString& path, QChar separator)
{
    CsvFile csv;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = f.readAll();
    csv.bom = bytes.startsWith("\xEF\xBB\xBF");
    if (csv.bom)
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Starts true for a file with text and turns false for good at the first line feed without a
    // carriage return before it. Line feeds inside quotes are part of the field and are not
    // tested.
    csv.crlf = !text.isEmpty();
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one, so "a""b" reads as a"b. The second
            // is skipped, as it would otherwise close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            record << field;
            field.clear();
        } else if (c == '\n') {
            csv.crlf = csv.crlf && i > 0 && text[i - 1] == '\r';
            // The carriage return was added to the field like any other character and comes off
            // here. The record is stored at this point, so the text must end with a line feed for
            // its last record to be returned.
            if (field.endsWith('\r'))
                field.chop(1);
            record << field;
            field.clear();
            csv.records.push_back(record);
            record.clear();
        } else {
            field += c;
        }
    }
    return csv;
}

} // namespace hostfw::test
