/*
 * Reads and writes one folder path per file extension in an ini file, opened anew on each call, so
 * the object holds nothing but the file's path.
 */
#include "platform/ui/save_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace hostfw {

namespace {

QString keyOf(const QString& extension)
{
    // Lower case makes "PDF" and "pdf" share one entry.
    return QStringLiteral("saveFolders/") + extension.toLower();
}

} // namespace

QString SaveFolders::folderFor(const QString& extension) const
{
    if (m_file.isEmpty() || extension.isEmpty())
        return {};
    const QSettings ini(m_file, QSettings::IniFormat);
    const QString folder = ini.value(keyOf(extension)).toString();
    // A folder deleted since it was kept counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void SaveFolders::remember(const QString& extension, const QString& savedPath) const
{
    if (m_file.isEmpty() || extension.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings ini(m_file, QSettings::IniFormat);
    ini.setValue(keyOf(extension), QFileInfo(savedPath).absolutePath());
}

} // namespace hostfw
