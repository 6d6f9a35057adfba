#include "module/units.h"

// The export unit (Cli_cmp01102) until its screen is built in; export/ takes these over then.
namespace cmp::units {

void initCliCmp01102() {}
void finalizeCliCmp01102() {}

} // namespace cmp::units
