#include "server/transport/operators.h"

#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "server/transport/password.h"

#include <algorithm>
#include <cctype>

namespace cmpserver {

bool validOperatorCode(const std::string& code)
{
    return !code.empty() && code.size() <= 10
           && std::all_of(code.begin(), code.end(), [](unsigned char ch) {
                  return std::isalnum(ch) || ch == '_' || ch == '.' || ch == '-';
              });
}

std::optional<OperatorRecord> findOperator(hostfw::db::Connection& c, const std::string& code)
{
    if (!validOperatorCode(code))
        return std::nullopt;
    const auto packet = c.select(
        "SELECT CDOPERADOR, NMOPERADOR, DSSENHA, IDATIVO, NRGERACAO FROM OPERADOR "
        "WHERE CDOPERADOR = :OP",
        hostfw::db::Params().set("OP", code));
    if (packet.rows.empty())
        return std::nullopt;
    const auto& row = packet.rows.front();
    auto text = [&](size_t i) { return row[i].isEmpty() ? std::string() : row[i].toText(); };
    OperatorRecord r;
    r.code = text(0);
    r.name = text(1);
    r.passwordHash = text(2);
    r.active = text(3) == "S";
    r.generation = row[4].toInteger();
    return r;
}

bool setOperator(hostfw::db::Connection& c, const std::string& code, const std::string& name,
                 const std::string& password)
{
    auto blank = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch); });
    };
    if (!validOperatorCode(code))
        throw hostfw::Error("auth", "Código de operador inválido: use de 1 a 10 letras, "
                                    "dígitos, '_', '.' ou '-'");
    const auto chars = std::count_if(name.begin(), name.end(),
                                     [](unsigned char ch) { return (ch & 0xC0) != 0x80; });
    if (blank(name) || chars > 40)
        throw hostfw::Error("auth", "Informe o nome do operador (até 40 caracteres)");
    if (blank(password))
        throw hostfw::Error("auth", "A senha não pode ficar em branco");

    const std::string hash = hashPassword(password);
    hostfw::db::Transaction tx(c);
    const auto params =
        hostfw::db::Params().set("OP", code).set("NM", name).set("PW", hash);
    const long long updated = c.execute(
        "UPDATE OPERADOR SET NMOPERADOR = :NM, DSSENHA = :PW WHERE CDOPERADOR = :OP", params);
    if (updated == 0)
        c.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHA, IDATIVO) "
                  "VALUES (:OP, :NM, :PW, 'S')",
                  params);
    tx.commit();
    return updated == 0;
}

} // namespace cmpserver
