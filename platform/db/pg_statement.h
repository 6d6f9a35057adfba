#pragma once

#include "platform/data/packet.h"
#include "platform/db/params.h"

#include <string>

namespace soci {
class session;
}

namespace hostfw::db::Internal {

// Statements on a SOCI PostgreSQL session, through libpq so that columns keep their exact
// types and sizes. :NAME parameters become $n (a name used twice keeps one number) and travel
// as text of unstated type, so the server infers each from its context (a date beside a date
// column, a text beside 'T'). Errors: hostfw::Error, category "db".
DataPacket pgSelect(soci::session& session, const std::string& sql, const Params& params);
long long pgExecute(soci::session& session, const std::string& sql, const Params& params);
void pgScript(soci::session& session, const std::string& script);
// Session settings every connection gets; read-only sessions refuse every write.
void pgConfigure(soci::session& session, bool readOnly);
// False when the link to the server is lost; rolls back a transaction left open.
bool pgReset(soci::session& session);

// The statement with its :NAME tokens replaced by $1, $2, ... and the names in number order.
std::string pgPositional(const std::string& sql, std::vector<std::string>& names);

} // namespace hostfw::db::Internal
