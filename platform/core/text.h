#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostfw {

// True for an empty text or one made only of blanks.
bool EmptyString(std::string_view text);

// Brings a code to its stored width: a code made only of digits (blanks around it ignored) is
// padded on the left with "0" to the width ("24" -> "0024"); any other code comes back as it
// is. A digit code longer than the width is left as it is.
std::string Ajusta(std::string_view text, int width);

// The number as text, zero-padded on the left to the width, with the given decimals.
std::string StrZero(double value, int width, int decimals = 0);

std::string trim(std::string_view text);
std::string toUpper(std::string_view text); // ASCII letters only
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view text, char separator);
// The text of a URL part with its %XX escapes undone (and '+' as a blank, in a query's form
// encoding); nothing for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsBlank = false);

// The code list form of a set of codes: "T" for every code, "_" + code + "_" + ... for a
// chosen set ("_" alone is no code), "" for nothing chosen yet.
struct CodeList {
    bool all = false;
    bool chosen = false; // false for the empty text
    std::vector<std::string> codes;

    // Throws hostfw::Error (category "codelist") for a text not in that form.
    static CodeList parse(std::string_view text);
    std::string text() const;
};

} // namespace hostfw
