#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace hostfw::test {

// One cell of a worksheet as the file holds it: a text (shared strings resolved) or the
// number written, and its style's number format ("" for none).
struct SheetCell {
    bool isText = false;
    QString value;
    QString numberFormat;
};

// The first worksheet of an .xlsx, read back through `unzip -p`: rows of cells by column
// (A = 0), and whether its first row is frozen. Fails the running test when unzip cannot
// read the file.
struct Sheet {
    std::vector<std::map<int, SheetCell>> rows;
    bool headerFrozen = false;
};
Sheet readXlsx(const QString& path);

// A CSV file as written: whether it starts with a UTF-8 byte-order mark, and its records
// split on `separator` (quoted fields unquoted).
struct CsvFile {
    bool bom = false;
    std::vector<QStringList> records;
    bool crlf = false; // every line ends with CR LF
};
CsvFile readCsv(const QString& path, QChar separator = QLatin1Char(';'));

} // namespace hostfw::test
