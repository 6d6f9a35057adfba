/*
 * Holds the one session record of the process and gives access to it, by reference into that
 * record or, in sessionServer(), as a separate copy.
 */
#include "platform/core/session.h"

#include "platform/core/errors.h"

namespace hostfw {

SessionData& session()
{
    static SessionData s;
    return s;
}

const std::string& Operador() { return session().operador; }
const std::string& FiliProc() { return session().filiProc; }
bool ModuFili() { return session().moduFili; }
const std::string& WebURL() { return session().webUrl; }
int WebPort() { return session().webPort; }

ServerAddress sessionServer()
{
    const SessionData& s = session();
    // Values are matched by position: the last two are both strings, so swapping those members in
    // ServerAddress would still compile.
    return ServerAddress{s.webUrl, s.webPort, s.webTls, s.webCaCertFile, s.webServerName};
}

Date DataProc(const std::string& branch)
{
    if (!session().dataProc)
        throw Error("session", "Data de processamento indisponível");
    return session().dataProc(branch);
}

std::vector<std::string> RescindedBranches()
{
    if (!session().rescindedBranches)
        return {};
    return session().rescindedBranches();
}

} // namespace hostfw
