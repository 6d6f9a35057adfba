#include "listing/list_cale_comp_vars.h"
#include "module/units.h"

TfrmListCaleComp* frmListCaleComp = nullptr;
std::string stListaFili;
std::string stListaPeri;
bool boPrimVez = false;

namespace cmp::units {

void initCliCmp01101()
{
    frmListCaleComp = nullptr;
    boPrimVez = false;
}

void finalizeCliCmp01101()
{
    stListaFili.clear();
    stListaPeri.clear();
}

} // namespace cmp::units
