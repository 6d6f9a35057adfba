#pragma once

#include <QString>

namespace hostfw {

// Where the last file of each kind (by its extension: "pdf", "xlsx", "csv") was saved, kept in
// an ini file so that the next save dialog of that kind opens there, also after a restart.
// Without a file nothing is kept.
class SaveFolders {
public:
    SaveFolders() = default;
    explicit SaveFolders(QString file) : m_file(std::move(file)) {}

    const QString& file() const { return m_file; }
    // The folder of the last file of that kind; empty when none is kept or it is gone.
    QString folderFor(const QString& extension) const;
    // Keeps the folder of the path as the one of its kind.
    void remember(const QString& extension, const QString& savedPath) const;

private:
    QString m_file;
};

} // namespace hostfw
