#pragma once

#include "platform/core/errors.h"

#include <string>

namespace hostfw {
class TNetConnection;
}

// Load and unload work of each unit of the package, run in unit-table order. The listing and
// export units are handed at load the package's one server connection, which their launchers
// give to each screen they make (the package entry gives it to the calendar screen itself); the
// connection outlives the screens, which go at their unit's unload.
namespace cmp::units {

void initCliCmp01100();
void finalizeCliCmp01100();
void initCliCmp01101(hostfw::TNetConnection& server);
void finalizeCliCmp01101();
void initCliCmp01102(hostfw::TNetConnection& server);
void finalizeCliCmp01102();

// The connection a unit was handed. A launcher run while the package is not loaded (nothing
// handed) says so rather than making a screen that cannot reach the server.
inline hostfw::TNetConnection& unitServer(hostfw::TNetConnection* server, const char* screen)
{
    if (!server)
        throw hostfw::Error("net", "A tela " + std::string(screen)
                                       + " foi aberta sem o pacote CMP01100 carregado: não há "
                                         "conexão com o servidor de aplicação.");
    return *server;
}

} // namespace cmp::units
