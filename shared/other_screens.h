#pragma once

#include <functional>
#include <string>

namespace cmp {

// Where the calendar screen opens the listing (CMP01101) and export (CMP01102) screens. Their
// units set these at package load; until a unit is built in, its launcher is empty and the
// calendar screen says which screen is missing.
struct OtherScreens {
    std::function<void()> criaListCaleComp;
    std::function<void(const std::string& branch, const std::string& year)> criaExportCaleComp;
};

OtherScreens& otherScreens();

} // namespace cmp
