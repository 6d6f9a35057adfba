/*
 * Checks how a catalog gathers report definitions from the installed folder and the user's folder,
 * and how it chooses folders and file names. The tests write definitions into temporary folders
 * and read them back through entries(), with skipped() telling what was left out. Two tests change
 * the process environment or the shared session and put it back, because other tests in the same
 * program read the same state.
 */
#include "platform/report/report_catalog.h"

#include "platform/core/session.h"
#include "tests/report/installed_reports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using hostfw::report::ReportCatalog;
using hostfw::report::ReportDefinition;
using hostfw::report::fillPlaceholders;
using hostfw::report::safeFileName;

namespace {

// Takes two values in this order: the report's code, then the folder.
const char* const kArqRelErr = "O arquivo contendo a definição do Relatório de código '%s' não "
                               "foi encontrado no diretório '%s'.";

TEST(ReportCatalogTest, ListsTheInstalledDefinitionsThenTheSavedCopies)
{
    QTemporaryDir user;
    const ReportCatalog catalog("CMP011", hostfw::test::installedReportsFolder(), user.path());
    auto entries = catalog.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Calendário de Compras - Lista de Entregas");
    EXPECT_EQ(entries[1].title, "Calendário de Compras - Visão Anual");
    EXPECT_FALSE(entries[0].saved);

    // Starting from an installed definition keeps the code CMP011, so the copy belongs to this
    // catalog and differs in its title.
    ReportDefinition copy = ReportDefinition::load(entries[1].path);
    copy.title = "Anual da diretoria";
    copy.save(catalog.savePathFor(copy.title));
    // A file of another code and a broken file in the user's folder are left out.
    ReportDefinition other = copy;
    other.code = "CMP099";
    other.save(user.filePath("outro.json"));
    QFile broken(user.filePath("quebrado.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // JSON that breaks off after the key, so it cannot be parsed.
    broken.write("{\"title\": ");
    // Closing writes out the buffered bytes before the catalog reads the folder.
    broken.close();

    // The same catalog object finds the new files, so a second call reads the folders again.
    entries = catalog.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].title, "Anual da diretoria");
    EXPECT_TRUE(entries[2].saved);
    // The two are the file of code CMP099 and the broken one; neither stops the listing.
    EXPECT_EQ(catalog.skipped().size(), 2u);
}

TEST(ReportCatalogTest, AMissingFolderGivesTheFilledNotFoundText)
{
    QTemporaryDir root;
    const QString missing = root.filePath("reports/CMP011");
    // The user's folder does not exist either; both count as empty and nothing is thrown.
    const ReportCatalog catalog("CMP011", missing, root.filePath("user"));
    EXPECT_TRUE(catalog.entries().empty());
    EXPECT_EQ(catalog.notFoundText(kArqRelErr),
              "O arquivo contendo a definição do Relatório de código 'CMP011' não foi "
              "encontrado no diretório '" + missing.toStdString() + "'.");
}

TEST(ReportCatalogTest, InstalledFolderComesFromTheEnvironmentWhenSet)
{
    // The variable names the parent folder, and the catalog adds the report's code to it.
    qputenv("HOSTFW_REPORTS_DIR", "/opt/erp/reports");
    EXPECT_EQ(ReportCatalog("CMP011").installedFolder(), "/opt/erp/reports/CMP011");
    qunsetenv("HOSTFW_REPORTS_DIR");
    // Without the variable the front part depends on the machine, so just the end is compared.
    EXPECT_TRUE(ReportCatalog("CMP011").installedFolder().endsWith("/reports/CMP011"));
    EXPECT_TRUE(ReportCatalog("CMP011").userFolder().endsWith("/reports/CMP011"));
}

// Saved copies follow the host's data folder (erphost --data-dir), not the user's own.
TEST(ReportCatalogTest, SavedCopiesGoUnderTheSessionsDataFolder)
{
    hostfw::session().dataFolder = "/srv/erp-data";
    EXPECT_EQ(ReportCatalog("CMP011").userFolder(), "/srv/erp-data/reports/CMP011");
    // Clearing it restores the state for other tests and sets up the check of the default folder.
    hostfw::session().dataFolder.clear();
    EXPECT_FALSE(ReportCatalog("CMP011").userFolder().startsWith("/srv/erp-data"));
}

TEST(ReportCatalogTest, FillsPlaceholdersInOrder)
{
    EXPECT_EQ(fillPlaceholders("'%s' em '%s'", {"A", "B"}), "'A' em 'B'");
    // A placeholder without a value becomes empty, so the second %s leaves just the blank before
    // it. In the next line "%%" gives one percent sign and uses up no value.
    EXPECT_EQ(fillPlaceholders("%s e %s", {"A"}), "A e ");
    EXPECT_EQ(fillPlaceholders("100%% de %s", {"x"}), "100% de x");
}

TEST(ReportCatalogTest, FileNamesFromTitlesStayInTheUserFolder)
{
    // Separators and signs such as ":" or "?" act as blanks, and blanks are then squeezed and
    // trimmed: "../../etc/passwd" becomes "etc passwd", its dots gone too. When nothing is left,
    // as with "..", the name is "relatorio".
    const struct {
        const char* title;
        const char* file;
    } table[] = {
        {"Entregas de março", "Entregas de março"},
        {"../../etc/passwd", "etc passwd"},
        {"..", "relatorio"},
        {"/tmp/x", "tmp x"},
        {"a\\b:c*d?e", "a b c d e"},
        {"  Anual  2024 ", "Anual 2024"},
        {"", "relatorio"},
    };
    QTemporaryDir user;
    const ReportCatalog catalog("CMP011", hostfw::test::installedReportsFolder(), user.path());
    for (const auto& row : table) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(safeFileName(row.title), QString::fromUtf8(row.file));
        const QFileInfo path(catalog.savePathFor(row.title));
        // The folder of the full path is compared, so a title that still led elsewhere would show
        // here.
        EXPECT_EQ(path.absolutePath(), QDir(user.path()).absolutePath());
    }
    // A title of 300 letters must come out no longer than 80.
    EXPECT_LE(safeFileName(std::string(300, 'a')).size(), 80);
}

} // namespace
