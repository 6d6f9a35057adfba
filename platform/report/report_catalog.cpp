/*
 * Finds the report definitions of one code in two folders and names the files that saved copies go
 * to. entries reads both folders afresh on each call and also rebuilds the list that skipped
 * returns, so skipped describes the latest call. Two free functions fill text placeholders and
 * clean file names for notFoundText and savePathFor.
 */
#include "platform/report/report_catalog.h"

#include "platform/core/errors.h"
#include "platform/core/install_layout.h"
#include "platform/core/session.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace hostfw::report {

namespace {

// Counted in UTF-16 units, before savePathFor appends the extension.
const int kMaxFileNameLength = 80;

} // namespace

// The code is copied, not moved, because the other two arguments read it too and the order of
// evaluation is not fixed.
ReportCatalog::ReportCatalog(std::string code)
    : ReportCatalog(code, installedRoot() + "/" + QString::fromStdString(code),
                    userFolderOf(code))
{
}

ReportCatalog::ReportCatalog(std::string code, QString installedFolder, QString userFolder)
    : m_code(std::move(code)), m_installed(std::move(installedFolder)),
      m_user(std::move(userFolder))
{
}

QString ReportCatalog::installedRoot()
{
    const QString env = qEnvironmentVariable("HOSTFW_REPORTS_DIR");
    return env.isEmpty() ? QString::fromStdString(dataFolder() + "/reports") : env;
}

QString ReportCatalog::userFolderOf(const std::string& code)
{
    const std::string& folder = session().dataFolder;
    const QString root = folder.empty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                             : QString::fromStdString(folder);
    return root + "/reports/" + QString::fromStdString(code);
}

std::vector<ReportCatalog::Entry> ReportCatalog::entries() const
{
    m_skipped.clear();
    std::vector<Entry> out;
    for (const bool saved : {false, true}) {
        const QDir dir(saved ? m_user : m_installed);
        std::vector<Entry> found;
        for (const QFileInfo& info : dir.entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
            try {
                const ReportDefinition d = ReportDefinition::load(info.filePath());
                // Thrown and caught in the same pass, so a file of another code is listed like an
                // unreadable one and the scan goes on.
                if (d.code != m_code)
                    throw Error("report", info.filePath().toStdString() + " is of report code "
                                              + d.code);
                found.push_back({info.filePath(), d.title, saved});
            } catch (const Error& e) {
                m_skipped.push_back(e.what());
            }
        }
        // Sorting each folder's finds separately keeps the installed ones first. Equal titles stay
        // in file name order, and titles compare by bytes, so "Zebra" comes before "abacate".
        std::stable_sort(found.begin(), found.end(),
                         [](const Entry& a, const Entry& b) { return a.title < b.title; });
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

std::string ReportCatalog::notFoundText(const std::string& pattern) const
{
    return notFoundText(pattern, m_installed);
}

std::string ReportCatalog::notFoundText(const std::string& pattern, const QString& folder) const
{
    return fillPlaceholders(pattern, {m_code, QDir::toNativeSeparators(folder).toStdString()});
}

QString ReportCatalog::savePathFor(const std::string& title) const
{
    const QString path = QDir(m_user).filePath(safeFileName(title) + ".json");
    // The name has no separators, but check the result anyway: a copy never lands elsewhere.
    if (QFileInfo(path).absolutePath() != QFileInfo(m_user + "/x").absolutePath())
        throw Error("report", "invalid report file name");
    return path;
}

// For example, "%s: 100%% %d" with the argument "A" gives "A: 100% %d". A missing argument leaves
// nothing, a surplus one is ignored, and inserted text is not scanned again.
std::string fillPlaceholders(const std::string& pattern, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                out += next < args.size() ? args[next] : std::string();
                ++next;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// A run of other characters becomes one blank, and only between kept characters: "Férias: 2/3"
// gives "Férias 2 3".
QString safeFileName(const std::string& title)
{
    QString name;
    bool blank = false;
    for (const QChar c : QString::fromStdString(title).trimmed()) {
        const bool keep = c.isLetterOrNumber() || c == '-' || c == '_';
        if (keep) {
            if (blank && !name.isEmpty())
                name += ' ';
            name += c;
        }
        blank = !keep;
    }
    // The cut can leave a blank at the end, hence the second trim. A title with nothing to keep,
    // such as "***", gets the fixed name.
    name.truncate(kMaxFileNameLength);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("relatorio") : name;
}

} // namespace hostfw::report
