/*
 * Drives the sign-in dialog through its own fields and button, against an embedded server on a
 * demo database. A click passes operator and password to a callback, which asks the server. The
 * dialog then either closes with a token or stays open with a message. The password field is
 * emptied in both cases.
 */
#include "host/sign_in_dialog.h"

#include "host/demo_database.h"
#include "host/embedded_server.h"
#include "tests/host/test_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace hostfw {
namespace {

// Signs in at a real embedded server on a demo database.
class SignInDialogTest : public ::testing::Test {
protected:
    // The order matters: the server needs the database's URL and directory, and the dialog's
    // callback needs the server.
    void SetUp() override
    {
        test::ensureQtApp();
        demo = prepareDemoDatabase(tmp.path().toStdString(), Date::today());
        server = std::make_unique<EmbeddedServer>(demo.databaseUrl(), demo.dataDir,
                                                  [](const std::string&) {});
        dialog = std::make_unique<SignInDialog>(
            [this](const std::string& op, const std::string& pw) {
                return server->signIn(op, pw);
            },
            "demo");
    }
    // click() runs the button's handler before it returns, so the tests can check the outcome
    // straight after this call.
    void enter(const QString& op, const QString& pw)
    {
        dialog->findChild<QLineEdit*>("edtOperador")->setText(op);
        dialog->findChild<QLineEdit*>("edtSenha")->setText(pw);
        dialog->findChild<QPushButton*>("btnEntrar")->click();
    }
    QTemporaryDir tmp;
    DemoDatabase demo;
    std::unique_ptr<EmbeddedServer> server;
    // Declared after the server, so it is destroyed first and its callback never outlives the
    // server it calls.
    std::unique_ptr<SignInDialog> dialog;
};

TEST_F(SignInDialogTest, CaptionsArePortuguese)
{
    EXPECT_EQ(dialog->windowTitle(), "Entrar");
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnEntrar")->text(), "Entrar");
    QStringList labels;
    for (auto* l : dialog->findChildren<QLabel*>())
        labels << l->text();
    // Other labels may exist as well, so the test only asks whether these two are among them.
    EXPECT_TRUE(labels.contains("Operador"));
    EXPECT_TRUE(labels.contains("Senha"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("edtSenha")->echoMode(), QLineEdit::Password);
}

TEST_F(SignInDialogTest, WrongPasswordShowsTheServersMessageAndLetsTryAgain)
{
    dialog->show();
    enter("demo", "not-the-password");
    // Rejected is also the result of a dialog that has not been closed yet. The visibility check
    // below is what shows that it stayed open.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->message().isEmpty());
    // The message appears on screen, so it must not repeat the password typed.
    EXPECT_FALSE(dialog->message().contains("not-the-password"));
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("edtSenha")->text().isEmpty());
    EXPECT_TRUE(dialog->token().empty());

    enter("demo", QString::fromStdString(demo.password()));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The code was typed as "demo"; the dialog reports it in upper case.
    EXPECT_EQ(dialog->operatorCode(), "DEMO");
    EXPECT_FALSE(dialog->token().empty());
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("edtSenha")->text().isEmpty());
}

} // namespace
} // namespace hostfw
