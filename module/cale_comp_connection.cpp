/*
 * Gives the package's screens the open calendar screen's connection through a registered function,
 * so this code needs no definition of that screen's class.
 */
#include "module/cale_comp_connection.h"

#include "module/cale_comp_vars.h"
#include "platform/core/errors.h"

namespace cmp {

namespace {
CaleCompConnectionOf caleCompConnectionOf = nullptr;
}

void setCaleCompConnectionOf(CaleCompConnectionOf connectionOf)
{
    caleCompConnectionOf = connectionOf;
}

hostfw::TNetConnection& netCaleComp()
{
    // The flag is tested as well because a non-null pointer alone does not prove a live screen.
    if (!boTelaCriada || !frmCaleComp || !caleCompConnectionOf)
        throw hostfw::Error("net", "A tela do calendário de compras (CMP01100) não está "
                                   "aberta: não há conexão com o servidor de aplicação.");
    return caleCompConnectionOf(*frmCaleComp);
}

} // namespace cmp
