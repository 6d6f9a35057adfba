#pragma once

#include "platform/data/packet.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hostfw {

// A parsed filter text of a data set:
//   expr      := and { OR and }          and := not { AND not }     not := NOT not | test
//   test      := operand [ (= | <> | < | <= | > | >=) operand | IS [NOT] NULL ]
//   operand   := field | [field name] | number | 'text' | TRUE | FALSE | -number
//              | YEAR(operand) | MONTH(operand) | DAY(operand) | ( expr )
// Keywords, functions and field names are case-insensitive; '' stands for a quote inside a text.
// A comparison where either side is null is false. Texts compare with dates when they hold a
// date ("2024-03-05" or "05/03/2024"). Nesting (parentheses, NOT, functions) stops at 100 levels.
//
// Parsing checks the syntax only; bind() resolves the field names and checks the types, so a
// filter can be set before the data set knows its fields. Errors are hostfw::Error with
// category "filter", naming the position (1-based) or the field.
class FilterExpression {
public:
    struct Column {
        int index = -1;
        FieldType type = FieldType::String;
    };
    // Gives the column of a field name, or nullopt for a name that is not a field.
    using FieldLookup = std::function<std::optional<Column>(std::string_view name)>;

    FilterExpression();
    ~FilterExpression();
    FilterExpression(FilterExpression&&) noexcept;
    FilterExpression& operator=(FilterExpression&&) noexcept;

    // A blank text gives the expression that keeps every row.
    static FilterExpression parse(std::string_view text);

    // Resolves every field name; throws for an unknown field or mismatched types. May be called
    // again after the fields change.
    void bind(const FieldLookup& lookup);
    bool bound() const { return m_bound; }
    bool keepsAll() const { return m_root == nullptr; }

    // Needs bind(); a row of values in the columns the lookup gave.
    bool matches(const Row& row) const;

    struct Node;

private:
    std::string m_text;
    std::unique_ptr<Node> m_root;
    bool m_bound = false;
};

} // namespace hostfw
