#pragma once

#include "platform/core/host_ui.h"

#include <functional>

namespace hostfw {

class ClientDataSet;
class Field;

// The rows of a data set as a pick list shows them: the fields `shown` accepts, titled by
// display label and sized by display width, with display texts (so get-text handlers apply).
// atRow runs at each row while it is current (to read keys). Reading moves the cursor, so it
// goes back to the row it was on afterwards (the first row when there was none).
// A list of branches (a CDFILIAL column) marks the rescinded ones: "(rescindida)" after the
// name (NMFILIAL, else the code) and a note on the row.
ListTable listTableOf(ClientDataSet& ds, const std::function<bool(const Field&)>& shown,
                      const std::function<void()>& atRow = {});

} // namespace hostfw
