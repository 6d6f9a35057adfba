#include "platform/ui/help_viewer.h"

#include "platform/core/errors.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

#ifndef HOSTFW_HELP_SOURCE_DIR
#define HOSTFW_HELP_SOURCE_DIR "help"
#endif

QString helpFolder()
{
    const QString env = qEnvironmentVariable("HOSTFW_HELP_DIR");
    return env.isEmpty() ? QStringLiteral(HOSTFW_HELP_SOURCE_DIR) : env;
}

QString helpPagePath(int helpContext)
{
    return QDir(helpFolder()).filePath(QString::number(helpContext) + QStringLiteral(".html"));
}

void showHelp(int helpContext, QWidget* parent)
{
    const QString path = helpPagePath(helpContext);
    if (!QFileInfo::exists(path)) {
        hostfw::MensErro("Página de ajuda não encontrada para o contexto "
                             + std::to_string(helpContext) + ": " + path.toStdString() + ".",
                         false);
        return;
    }
    QTextBrowser* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer"))
            viewer = qobject_cast<QTextBrowser*>(w);
    if (!viewer) {
        // A window of its own, so the help stays open beside the screen it explains.
        viewer = new QTextBrowser(nullptr);
        viewer->setObjectName(QStringLiteral("helpViewer"));
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setOpenExternalLinks(true);
        viewer->resize(560, 480);
        if (parent)
            viewer->setFont(parent->font());
    }
    viewer->setSearchPaths({helpFolder()});
    viewer->setSource(QUrl::fromLocalFile(path));
    viewer->setWindowTitle(QStringLiteral("Ajuda - ") + viewer->documentTitle());
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}
