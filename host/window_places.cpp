#include "host/window_places.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>

namespace hostfw {

namespace {

const char* const kPlaced = "hostfwPlaced";

QString screenKey(const QMdiSubWindow* sub)
{
    return QStringLiteral("screens/") + sub->widget()->objectName();
}

} // namespace

WindowPlaces::WindowPlaces(QString file, QMainWindow& window, QMdiArea& mdi)
    : m_file(std::move(file)), m_window(window), m_mdi(mdi)
{
    m_window.installEventFilter(this);
    m_mdi.viewport()->installEventFilter(this);
    for (QMdiSubWindow* sub : m_mdi.subWindowList())
        watch(sub);
}

void WindowPlaces::restoreMainWindow()
{
    const QSettings ini(m_file, QSettings::IniFormat);
    // restoreGeometry brings a remembered place onto a screen that exists now.
    m_window.restoreGeometry(ini.value("main/geometry").toByteArray());
}

void WindowPlaces::saveAll()
{
    for (QMdiSubWindow* sub : m_mdi.subWindowList())
        saveScreen(sub);
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings ini(m_file, QSettings::IniFormat);
    ini.setValue("main/geometry", m_window.saveGeometry());
}

void WindowPlaces::watch(QMdiSubWindow* sub)
{
    if (!sub->property(kPlaced).isValid()) {
        sub->setProperty(kPlaced, false);
        sub->installEventFilter(this);
    }
}

void WindowPlaces::restoreScreen(QMdiSubWindow* sub)
{
    sub->setProperty(kPlaced, true);
    if (!sub->widget() || sub->widget()->objectName().isEmpty())
        return;
    const QSettings ini(m_file, QSettings::IniFormat);
    const QString key = screenKey(sub);
    if (ini.value(key + "/maximized").toBool()) {
        sub->showMaximized();
        return;
    }
    QRect place = ini.value(key + "/geometry").toRect();
    if (!place.isValid())
        place = sub->geometry(); // as designed, kept within the area like a remembered one
    const QRect area = m_mdi.viewport()->rect();
    // Never smaller than its controls need: a small area scrolls rather than squeeze them.
    place.setSize(place.size().boundedTo(area.size()).expandedTo(sub->minimumSizeHint()));
    // Back inside the area, as far as it goes, so that its title bar can always be reached.
    place.moveLeft(qBound(0, place.left(), qMax(0, area.width() - place.width())));
    place.moveTop(qBound(0, place.top(), qMax(0, area.height() - place.height())));
    sub->setGeometry(place);
}

void WindowPlaces::saveScreen(QMdiSubWindow* sub)
{
    if (!sub->widget() || sub->widget()->objectName().isEmpty() || !sub->isVisible())
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings ini(m_file, QSettings::IniFormat);
    const QString key = screenKey(sub);
    ini.setValue(key + "/maximized", sub->isMaximized());
    if (!sub->isMaximized() && !sub->isMinimized())
        ini.setValue(key + "/geometry", sub->geometry());
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event)
{
    // Polished just before its first show, and by then whole (not so when it is added).
    if (watched == m_mdi.viewport() && event->type() == QEvent::ChildPolished) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
            watch(sub);
    } else if (watched == &m_window && event->type() == QEvent::Close) {
        saveAll();
    } else if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
        if (event->type() == QEvent::Show && !sub->property(kPlaced).toBool())
            restoreScreen(sub);
        else if (event->type() == QEvent::Close)
            saveScreen(sub);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hostfw
