/*
 * Checks the help pages on disk and the window that shows them. helpPagePath turns a context
 * number into a file, which the first tests look for and read; showHelp opens that page in a text
 * browser, or reports an error through the host interface when there is none. The window is not
 * returned, so the tests find it among the top-level widgets.
 */
#include "platform/ui/help_viewer.h"

#include "tests/support/scripted_host_ui.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

using hostfw::helpPagePath;
using hostfw::showHelp;

namespace {

// Returns the help window on show, or null; a closed one that still waits for deletion is passed
// over because it is not visible.
QTextBrowser* helpWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer") && w->isVisible())
            return qobject_cast<QTextBrowser*>(w);
    return nullptr;
}

TEST(HelpViewerTest, EveryScreenHasItsPage)
{
    for (int context : {10401100, 10401101, 10401102}) {
        SCOPED_TRACE(context);
        EXPECT_TRUE(QFileInfo::exists(helpPagePath(context)));
    }
}

TEST(HelpViewerTest, EachPageListsItsScreensKeys)
{
    // Pairs each context with the keys its page must name; a screen that gains a shortcut needs it
    // both here and in its page.
    const std::pair<int, std::vector<const char*>> pages[] = {
        {10401100, {"Insert", "Delete", "Ctrl+Enter", "Esc", "Ctrl+P", "F5", "Ctrl+W", "F9"}},
        {10401101, {"Ctrl+P", "Alt+V", "Alt+I", "Alt+D", "Alt+S", "F9", "Espaço"}},
        {10401102, {"Ctrl+Enter", "Esc", "F9", "Espaço"}},
    };
    for (const auto& [context, keys] : pages) {
        SCOPED_TRACE(context);
        QFile file(helpPagePath(context));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        // The key must stand alone in bold, spelled exactly as here; a mention in running text
        // does not count.
        for (const char* key : keys)
            EXPECT_TRUE(page.contains(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(key))))
                << key;
    }
}

TEST(HelpViewerTest, OpensThePageOfTheContext)
{
    hostfw::test::ScriptedHostUi ui;
    showHelp(10401100, nullptr);
    QTextBrowser* viewer = helpWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("F9")));
    EXPECT_TRUE(viewer->windowTitle().contains(QStringLiteral("Calendário de Compras")));
    showHelp(10401101, nullptr); // the same window shows the next page
    // The second call must reuse the open window: the pointer is the same and only its source
    // changes.
    EXPECT_EQ(helpWindow(), viewer);
    EXPECT_TRUE(viewer->source().toLocalFile().endsWith(QStringLiteral("10401101.html")));
    EXPECT_TRUE(ui.errors().empty());
    viewer->close();
}

// Large fonts (a high scale) and a screen near the right edge: the help still opens whole
// within the available screen; Esc closes it.
TEST(HelpViewerTest, OpensWholeOnTheScreenAndEscCloses)
{
    hostfw::test::ScriptedHostUi ui;
    QWidget screen;
    QFont big = screen.font();
    // Tripling the font stands in for a high display scale, where a window sized from the font
    // could outgrow the screen.
    big.setPointSizeF(big.pointSizeF() * 3);
    screen.setFont(big);
    const QRect available = screen.screen()->availableGeometry();
    // The owner starts 200 pixels from the right edge, so help placed beside or over it has little
    // room and must be shifted or shrunk to fit.
    screen.setGeometry(available.right() - 200, available.top() + 10, 180, 120);
    screen.show();
    showHelp(10401102, &screen);
    QTextBrowser* viewer = helpWindow();
    ASSERT_NE(viewer, nullptr);
    // Uses the frame geometry, so the title bar and borders must fit as well as the page.
    EXPECT_TRUE(available.contains(viewer->frameGeometry()))
        << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y() << " "
        << viewer->frameGeometry().width() << "x" << viewer->frameGeometry().height();
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(helpWindow(), nullptr);
    // Carries out any deletion queued by the close now, so that no old window is left for the next
    // test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(HelpViewerTest, MissingPageGivesAClearMessage)
{
    hostfw::test::ScriptedHostUi ui;
    showHelp(4242, nullptr);
    // The failure is reported as one message that names the context, so a user can pass the number
    // on.
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_NE(ui.errors()[0].find("4242"), std::string::npos);
    EXPECT_NE(ui.errors()[0].find("não encontrada"), std::string::npos);
}

} // namespace
