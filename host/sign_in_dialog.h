#pragma once

#include "platform/core/server_address.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hostfw {

// "Entrar": asks operator and password and signs in through the given function, which
// returns the token or throws hostfw::Error with the server's message. A refusal shows that
// message in the dialog, empties the password and lets the user try again. The password only
// lives in the field and in the call; it is never kept, logged or shown. The dialog names the
// server it signs in at (serverText), so that a wrong setting shows before the password goes.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    using Login = std::function<std::string(const std::string& op, const std::string& pw)>;

    SignInDialog(Login login, const QString& operatorCode, const QString& server = {},
                 QWidget* parent = nullptr);

    // "https://name:port" as the client reaches the server; with TLS under another name than
    // the address, the address follows in brackets.
    static QString serverText(const ServerAddress& server);

    QString operatorCode() const;
    // The token of the accepted sign-in (empty before).
    const std::string& token() const { return m_token; }
    QString message() const;

    // Signs in with what the fields hold (the "Entrar" button).
    void tryLogin();

private:
    void showMessage(const QString& text);

    Login m_login;
    std::string m_token;
    QLineEdit* m_operator;
    QLineEdit* m_password;
    QLabel* m_message;
    QPushButton* m_enter;
};

} // namespace hostfw
