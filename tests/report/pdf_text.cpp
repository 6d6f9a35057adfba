/*
 * Runs pdftotext on a PDF and returns what it prints, as it stands or with its blanks squeezed.
 */
#include "tests/report/pdf_text.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hostfw::test {

QString pdfText(const QString& pdfPath)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, "-"});
    // A missing program, a run of over 60 seconds or an error exit each fail the test and give
    // empty text.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdfPath.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfTextCompact(const QString& pdfPath)
{
    QString text = pdfText(pdfPath);
    // Line breaks and form feeds are not touched, so rows and pages stay apart.
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return text;
}

} // namespace hostfw::test
