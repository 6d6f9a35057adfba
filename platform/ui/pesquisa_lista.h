#pragma once

#include <string>

namespace hostfw {

class DataSource;

// The host's multi-pick list over the source's visible fields (a marker column IDMARCADO is
// not shown as data; the check column stands for it). Rows whose keyField value is in the
// code list `list` ("T" = all, "_A_B_", "_" or "" = none) start marked. On OK `list` becomes
// the code list of the marked rows ("_" when none is marked) and true is returned; on cancel
// `list` is left as it was. `option` is part of the host's signature; callers pass false and
// it changes nothing. The data set's cursor is left where it was.
bool PesquisaLista(DataSource& source, const std::string& keyField, const std::string& title,
                   bool option, std::string& list);

} // namespace hostfw
