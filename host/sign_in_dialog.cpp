/*
 * Collects operator and password and passes them to the login function given at construction.
 * tryLogin carries the whole flow: it checks the operator, takes the password out of its field and
 * calls m_login, then either keeps the token and accepts, or shows the refusal and stays open for
 * another try. The call is made directly from the button's handler, so the handler does not return
 * until the login has ended.
 */
#include "host/sign_in_dialog.h"

#include "platform/core/guard.h"

#include <QApplication>
#include <QScopeGuard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace hostfw {

QString SignInDialog::serverText(const ServerAddress& server)
{
    // The certificate's name matters only with TLS. Host srv1, serverName erp and port 8211 give
    // erp:8211 followed by (srv1); without TLS the same settings give srv1:8211 alone.
    const bool named = server.tls && !server.serverName.empty() && server.serverName != server.host;
    QString text = QString::fromStdString((server.tls ? "https://" : "http://")
                                          + (named ? server.serverName : server.host) + ":"
                                          + std::to_string(server.port));
    if (named)
        text += " (" + QString::fromStdString(server.host) + ")";
    return text;
}

SignInDialog::SignInDialog(Login login, const QString& operatorCode, const QString& server,
                           QWidget* parent)
    : QDialog(parent), m_login(std::move(login)), m_operator(new QLineEdit(operatorCode, this)),
      m_password(new QLineEdit(this)), m_message(new QLabel(this))
{
    setObjectName("frmEntrar");
    setWindowTitle(tr("Entrar"));
    m_operator->setObjectName("edtOperador");
    m_operator->setMaxLength(10);
    m_password->setObjectName("edtSenha");
    m_password->setEchoMode(QLineEdit::Password);
    m_message->setObjectName("lblMensagem");
    m_message->setStyleSheet("color: #b00000");
    m_message->setWordWrap(true);
    m_message->hide();

    auto* form = new QFormLayout;
    if (!server.isEmpty()) {
        auto* where = new QLabel(server, this);
        where->setObjectName("lblServidor");
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(tr("Servidor"), where);
    }
    form->addRow(tr("Operador"), m_operator);
    form->addRow(tr("Senha"), m_password);

    auto* buttons = new QDialogButtonBox(this);
    m_enter = buttons->addButton(tr("Entrar"), QDialogButtonBox::AcceptRole);
    m_enter->setObjectName("btnEntrar");
    m_enter->setDefault(true);
    QPushButton* cancel = buttons->addButton(tr("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancelar");
    // An exception must not leave a Qt slot; runGuarded takes whatever tryLogin does not catch
    // itself.
    connect(m_enter, &QPushButton::clicked, this, [this] { runGuarded([this] { tryLogin(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    // Room for the title with the program's name, which window managers would otherwise cut,
    // and for a refusal in a line or two.
    setMinimumWidth(fontMetrics().averageCharWidth() * 46);
    (operatorCode.isEmpty() ? m_operator : m_password)->setFocus();
}

void SignInDialog::showMessage(const QString& text)
{
    m_message->setText(text);
    // Shown before the height is worked out, because a layout leaves hidden widgets out of its
    // size.
    m_message->show();
    // A wrapped label needs height for its width, which a top-level layout's minimum does not
    // count: grow the dialog to every line, so that the text is neither cut nor laid over the
    // fields.
    layout()->activate();
    const int needed = heightForWidth(width());
    // Not positive when no item's height depends on the width; the size then stays as it is. A
    // shorter message later lowers the minimum, but the dialog does not shrink by itself.
    if (needed > 0) {
        setMinimumHeight(needed);
        if (height() < needed)
            resize(width(), needed);
    }
}

// The login gets this form and not the raw text: " ana " becomes "ANA", and blanks alone count as
// no operator.
QString SignInDialog::operatorCode() const { return m_operator->text().trimmed().toUpper(); }

QString SignInDialog::message() const { return m_message->text(); }

void SignInDialog::tryLogin()
{
    // Checked before the password is touched, so a forgotten operator does not cost the user the
    // typed password.
    const QString op = operatorCode();
    if (op.isEmpty()) {
        showMessage(tr("Informe o operador."));
        m_operator->setFocus();
        return;
    }
    std::string password = m_password->text().toStdString();
    // Emptied before the call, so the field is already blank for the next try if the login
    // refuses.
    m_password->clear();
    // The typed password is wiped and the cursor given back on every path.
    const auto wipe = qScopeGuard([&password] { password.assign(password.size(), '\0'); });
    {
        // The inner block ends the wait cursor before accept() closes the dialog.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            // When the login throws, the assignment does not happen, so a cancelled dialog still
            // has an empty token.
            m_token = m_login(op.toStdString(), password);
        } catch (const std::exception& e) {
            showMessage(QString::fromStdString(e.what()));
            m_password->setFocus();
            return;
        }
    }
    // Takes away the refusal of an earlier try.
    m_message->hide();
    accept();
}

} // namespace hostfw
