#pragma once

namespace cmpserver::Internal {

// Names the calling thread for `top -H`, ps and debuggers; Linux keeps 15 characters.
void nameThisThread(const char* name);

} // namespace cmpserver::Internal
