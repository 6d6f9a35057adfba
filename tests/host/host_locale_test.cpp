#include "host/host_locale.h"

#include "tests/host/test_app.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace hostfw {
namespace {

// Qt's own dialogs and texts (here its standard buttons) speak Portuguese and the locale is
// Brazil's whatever the machine's is.
TEST(HostLocaleTest, QtTextsAndLocaleAreBrazilian)
{
    test::ensureQtApp();
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(installHostLocale(*QCoreApplication::instance()))
        << "Qt's translations (qt6-translations-l10n) are not installed";
    EXPECT_EQ(QLocale().name(), "pt_BR");
    EXPECT_EQ(QLocale().monthName(3), "março");
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), "Salvar");

    // The other tests of this program see Qt as it was.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QLocale::setDefault(previous);
}

} // namespace
} // namespace hostfw
