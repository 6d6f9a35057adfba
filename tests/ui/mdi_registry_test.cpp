#include "platform/ui/mdi_registry.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace hostfw {
namespace {

// A keyboard user must be able to start typing as soon as a screen opens.
TEST(MdiRegistry, ScreenOpensWithTheFocusOnItsFirstEnabledControl)
{
    QMainWindow window;
    auto* mdi = new QMdiArea;
    window.setCentralWidget(mdi);
    setMainWindow(&window, mdi);
    window.show();

    auto* screen = new QWidget;
    auto* layout = new QVBoxLayout(screen);
    auto* fixedBranch = new QLineEdit;
    fixedBranch->setEnabled(false);
    auto* periodicity = new QLineEdit;
    layout->addWidget(fixedBranch);
    layout->addWidget(periodicity);
    layout->addWidget(new QLineEdit);

    showMdiChild(screen);
    EXPECT_EQ(screen->focusWidget(), periodicity);

    // Opening it again keeps the control the user was in.
    auto* third = qobject_cast<QLineEdit*>(layout->itemAt(2)->widget());
    third->setFocus();
    showMdiChild(screen);
    EXPECT_EQ(screen->focusWidget(), third);
    setMainWindow(nullptr, nullptr);
}

} // namespace
} // namespace hostfw
