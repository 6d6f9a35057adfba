#pragma once

#include <optional>
#include <string>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// A row of OPERADOR as sign-in needs it.
struct OperatorRecord {
    std::string code;
    std::string name;
    std::string passwordHash; // Argon2id text; empty when no password was ever set
    bool active = false;      // IDATIVO = 'S'
    long long generation = 0; // NRGERACAO: bumped by every new password and deactivation
};

// True for an operator code that fits OPERADOR.CDOPERADOR: 1 to 10 letters, digits, '_', '.'
// or '-'.
bool validOperatorCode(const std::string& code);

std::optional<OperatorRecord> findOperator(hostfw::db::Connection& c, const std::string& code);

// Creates the operator (active) or, when it exists, sets its name and password, in one
// transaction; a new password ends the operator's earlier tokens (the database's trigger
// bumps NRGERACAO). Returns true when it was created. Throws hostfw::Error (category "auth") for an
// invalid code, a blank name or a blank password.
bool setOperator(hostfw::db::Connection& c, const std::string& code, const std::string& name,
                 const std::string& password);

} // namespace cmpserver
