#pragma once

#include <QString>

namespace hostfw::test {

// The text of a PDF as pdftotext reads it with its layout kept (one line per printed line,
// pages separated by form feeds). Fails the running test when pdftotext cannot run.
QString pdfText(const QString& pdfPath);

// The same text with every run of blanks made one blank, for matching printed rows.
QString pdfTextCompact(const QString& pdfPath);

} // namespace hostfw::test
