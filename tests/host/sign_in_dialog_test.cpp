/*
 * Drives SignInDialog through its widgets, found by object name, so renaming a widget breaks these
 * tests. The dialog gets a callback that returns a token or throws Error, and it either accepts
 * and keeps the token or shows the error's message and stays open. The first group signs in at a
 * real EmbeddedServer; the layout group uses a callback that throws, or only the static
 * serverText.
 */
#include "host/sign_in_dialog.h"

#include "host/demo_database.h"
#include "host/embedded_server.h"
#include "platform/core/errors.h"
#include "tests/host/test_app.h"

#include <QApplication>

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
    // The order matters: Qt widgets need the application object, the server needs the database,
    // and the dialog's callback needs the server.
    void SetUp() override
    {
        test::ensureQtApp();
        demo = prepareDemoDatabase(tmp.path().toStdString(), Date::today());
        server = std::make_unique<EmbeddedServer>(demo.databaseUrl(), demo.dataDir,
                                                  [](const std::string&) {});
        dialog = std::make_unique<SignInDialog>(
            [this](const std::string& op, const std::string& pw) {
                // Runs at the click, not here, so the server must still exist whenever the button
                // is pressed.
                return server->signIn(op, pw);
            },
            "demo");
    }
    // The tests look at the dialog right after this returns, so the whole sign-in has to be
    // finished within click().
    void enter(const QString& op, const QString& pw)
    {
        dialog->findChild<QLineEdit*>("edtOperador")->setText(op);
        dialog->findChild<QLineEdit*>("edtSenha")->setText(pw);
        dialog->findChild<QPushButton*>("btnEntrar")->click();
    }
    // Members are destroyed in reverse order: the dialog goes before the server it calls, and the
    // server before the folder holding its database.
    QTemporaryDir tmp;
    DemoDatabase demo;
    std::unique_ptr<EmbeddedServer> server;
    std::unique_ptr<SignInDialog> dialog;
};

TEST_F(SignInDialogTest, CaptionsArePortuguese)
{
    EXPECT_EQ(dialog->windowTitle(), "Entrar");
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnEntrar")->text(), "Entrar");
    QStringList labels;
    for (auto* l : dialog->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Operador"));
    EXPECT_TRUE(labels.contains("Senha"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("edtSenha")->echoMode(), QLineEdit::Password);
}

TEST_F(SignInDialogTest, WrongPasswordShowsTheServersMessageAndLetsTryAgain)
{
    dialog->show();
    enter("demo", "not-the-password");
    // A dialog that has not been closed yet also reports Rejected, so it is the visibility check
    // that shows it stayed open.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->message().isEmpty());
    EXPECT_FALSE(dialog->message().contains("not-the-password"));
    // The password field is emptied after a refusal as well as after success, while the token
    // stays empty until a sign-in works.
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("edtSenha")->text().isEmpty());
    EXPECT_TRUE(dialog->token().empty());

    enter("demo", QString::fromStdString(demo.password()));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The operator was typed as "demo"; the dialog hands on the code in capitals.
    EXPECT_EQ(dialog->operatorCode(), "DEMO");
    EXPECT_FALSE(dialog->token().empty());
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("edtSenha")->text().isEmpty());
}

// A long refusal (a TLS error runs to four lines) gets room of its own: the dialog grows and
// the message covers neither field, nor is cut; the dialog says where it signs in.
TEST(SignInDialogLayout, ALongMessageGrowsTheDialogAndTheServerIsShown)
{
    test::ensureQtApp();
    const std::string tlsError =
        "Não foi possível estabelecer conexão segura com o servidor de aplicação "
        "(compras.filial.example:8211): confira o certificado de confiança e o nome do servidor "
        "nas configurações. O certificado apresentado pelo servidor não é confiável, venceu ou "
        "foi emitido para outro nome; peça ao administrador o certificado de confiança.";
    // Stands in for a server that cannot be reached, so that the long message arrives without any
    // network.
    SignInDialog dialog([&](const std::string&, const std::string&) -> std::string {
        throw Error("net", tlsError);
    },
                        "demo",
                        SignInDialog::serverText(ServerAddress{"10.0.0.5", 8211, true, {},
                                                               "compras.example"}));
    dialog.show();
    // Lets Qt carry out the pending show and layout work, so that the height taken below is a
    // settled one.
    QApplication::processEvents();
    auto* server = dialog.findChild<QLabel*>("lblServidor");
    ASSERT_NE(server, nullptr);
    // With TLS and a server name, that name leads the URL and the address really dialled follows
    // in brackets.
    EXPECT_EQ(server->text(), "https://compras.example:8211 (10.0.0.5)");
    EXPECT_TRUE(server->isVisible());
    QStringList labels;
    for (auto* l : dialog.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Servidor")) << labels.join('|').toStdString();

    const int heightBefore = dialog.height();
    dialog.findChild<QLineEdit*>("edtSenha")->setText("x");
    dialog.findChild<QPushButton*>("btnEntrar")->click();
    QApplication::processEvents();
    auto* message = dialog.findChild<QLabel*>("lblMensagem");
    ASSERT_TRUE(message->isVisible());
    EXPECT_EQ(dialog.message().toStdString(), tlsError);
    EXPECT_GT(dialog.height(), heightBefore);
    // A widget's position is relative to its parent, so the rectangles are mapped to the dialog
    // before they are compared.
    auto inDialog = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
    const QRect text = inDialog(message);
    for (const char* name : {"edtOperador", "edtSenha", "btnEntrar", "lblServidor"}) {
        SCOPED_TRACE(name);
        // Rectangles that merely touch do not intersect; one shared pixel is enough to fail.
        EXPECT_FALSE(text.intersects(inDialog(dialog.findChild<QWidget*>(name))));
    }
    // Every line of the message has its height.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    // Together with the check for overlaps, this rules out a message squeezed in above the
    // password field.
    EXPECT_GE(text.bottom(), inDialog(dialog.findChild<QWidget*>("edtSenha")).bottom());
}

TEST(SignInDialogLayout, TheServerIsNamedAsTheClientReachesIt)
{
    // With no server name the host is shown, and the port is written even where it is the default,
    // as with 443. In the last case the name is left out because TLS is off.
    EXPECT_EQ(SignInDialog::serverText(ServerAddress{"127.0.0.1", 8211, false, {}, {}}),
              "http://127.0.0.1:8211");
    EXPECT_EQ(SignInDialog::serverText(ServerAddress{"erp.example", 443, true, "ca.pem", {}}),
              "https://erp.example:443");
    EXPECT_EQ(SignInDialog::serverText(ServerAddress{"erp", 8211, false, {}, "ignored"}),
              "http://erp:8211");
}

} // namespace
} // namespace hostfw
