#include "module/units.h"

// The listing (Cli_cmp01101) and export (Cli_cmp01102) units have no variables to set up
// until their screens are built in; their own sources take these over then.
namespace cmp::units {

void initCliCmp01101() {}
void finalizeCliCmp01101() {}
void initCliCmp01102() {}
void finalizeCliCmp01102() {}

} // namespace cmp::units
