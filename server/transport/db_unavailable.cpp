/*
 * Sorts a caught exception by its database error kind, giving the user's text for it and telling
 * whether waiting alone can help.
 */
#include "server/transport/db_unavailable.h"

#include "platform/db/db_error.h"

namespace cmpserver::Internal {

std::string unavailableText(const std::exception& e)
{
    switch (hostfw::db::errorKind(e)) {
    case hostfw::db::ErrorKind::ConnectionLost:
    case hostfw::db::ErrorKind::Moved: // put back, it serves again
        return "Banco de dados indisponível. Tente novamente em instantes.";
    case hostfw::db::ErrorKind::DiskFull:
        return "Sem espaço no banco de dados. Avise o suporte.";
    case hostfw::db::ErrorKind::Missing:
        return "Banco de dados não encontrado. Avise o suporte.";
    case hostfw::db::ErrorKind::ReadOnly:
        return "Banco de dados somente leitura. Avise o suporte.";
    // An empty text tells route() that this is no database outage, so it rethrows instead of
    // answering 503.
    default:
        return {};
    }
}

bool mendsByItself(const std::exception& e)
{
    // A kind added here needs a text above too, since route() asks this only after
    // unavailableText() gave one.
    const auto kind = hostfw::db::errorKind(e);
    return kind == hostfw::db::ErrorKind::ConnectionLost || kind == hostfw::db::ErrorKind::Moved;
}

} // namespace cmpserver::Internal
