#pragma once

#include "platform/report/report_definition.h"

#include <QString>

#include <string>
#include <vector>

namespace hostfw::report {

// The definitions of one report code: the installed ones (reports/<code>/ of the installation)
// and the copies the user saved (reports/<code>/ of the user's data folder). Reads the folders
// when asked; holds no files open.
class ReportCatalog {
public:
    struct Entry {
        QString path;
        std::string title;
        bool saved = false; // a user's copy
    };

    // The default folders of the code.
    explicit ReportCatalog(std::string code);
    ReportCatalog(std::string code, QString installedFolder, QString userFolder);

    // The folder holding every installed code: HOSTFW_REPORTS_DIR when set, else reports/ of
    // the installed data folder (dataFolder(): <bin>/../share/erphost).
    static QString installedRoot();
    // The folder for saved copies of a code: reports/<code> under the session's data folder
    // (the user's data folder when the session names none).
    static QString userFolderOf(const std::string& code);

    const std::string& code() const { return m_code; }
    const QString& installedFolder() const { return m_installed; }
    const QString& userFolder() const { return m_user; }

    // Installed definitions first, then saved copies, each by title. A file that does not
    // read as a definition of this code is left out and named in skipped().
    std::vector<Entry> entries() const;
    const std::vector<std::string>& skipped() const { return m_skipped; }

    // The "not found" catalogue text filled with the code and the installed folder.
    std::string notFoundText(const std::string& pattern) const;
    std::string notFoundText(const std::string& pattern, const QString& folder) const;

    // The path a copy titled so is saved under: a file name made of the title's letters,
    // digits, blanks, "-" and "_" only, inside the user folder.
    QString savePathFor(const std::string& title) const;

private:
    std::string m_code;
    QString m_installed;
    QString m_user;
    mutable std::vector<std::string> m_skipped;
};

// Replaces each "%s" of the pattern, in order, by the next argument ("%%" gives "%").
std::string fillPlaceholders(const std::string& pattern, const std::vector<std::string>& args);

// A file name (without extension) for a user-given title that cannot leave its folder.
QString safeFileName(const std::string& title);

} // namespace hostfw::report
