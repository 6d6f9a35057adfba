#pragma once

#include "platform/data/packet.h"
#include "platform/db/params.h"

#include <string>
#include <vector>

namespace hostfw::db::Internal {

// Throws hostfw::Error (category "db") naming the first parameter the statement uses that the
// collection lacks, or the first one the collection holds that the statement does not use.
void checkBinding(const std::string& sql, const Params& params);
// The same, with the statement's parameter names (parameterNames) already read.
void checkBinding(const std::vector<std::string>& used, const Params& params);

// A parameter's value as text for an engine that receives text: dates "YYYY-MM-DD", times
// "YYYY-MM-DD HH:MM:SS.mmm", booleans "true"/"false". Not for Null.
std::string valueText(const Param& param);

// A column value read as text, converted to the field's type. Throws hostfw::Error (category
// "db") naming the column when it does not fit.
Variant valueFromText(const FieldDef& field, const std::string& text);

// The size in a declared type such as "varchar(30)"; 0 when there is none.
int declaredSize(const std::string& declType);

} // namespace hostfw::db::Internal
