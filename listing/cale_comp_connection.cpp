/*
 * Hands out the connection held by the calendar form, after checking both the created flag and the
 * form pointer before dereferencing it.
 */
#include "listing/cale_comp_connection.h"

#include "calendar/tfrm_cale_comp.h"
#include "module/cale_comp_vars.h"
#include "platform/core/errors.h"

namespace cmp {

hostfw::TNetConnection& netCaleComp()
{
    if (!boTelaCriada || !frmCaleComp)
        throw hostfw::Error("net", "A tela do calendário de compras (CMP01100) não está "
                                   "aberta: não há conexão com o servidor de aplicação.");
    return frmCaleComp->netCaleComp;
}

} // namespace cmp
