#include "module/units.h"

// The listing unit (Cli_cmp01101) until its screen is built in; listing/ takes these over then.
namespace cmp::units {

void initCliCmp01101() {}
void finalizeCliCmp01101() {}

} // namespace cmp::units
