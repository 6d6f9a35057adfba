/*
 * Turns a filter text into a tree of nodes and tests rows against it, in three steps. Parser first
 * cuts the text into tokens and then builds the tree by recursive descent, checking syntax only.
 * Binder walks the finished tree, stores column indexes and value kinds in the nodes and refuses
 * mismatched types. Evaluation then relies on those results: evalTest yields conditions, evalValue
 * yields operands, and each calls the other. So a filter with content must be bound before it can
 * match rows, and bound again when the columns change.
 */
#include "platform/data/filter.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace hostfw {

namespace {

enum class Tok { Ident, Name, Number, Text, LParen, RParen, Compare, Minus, End };

// Text is stored decoded: brackets and outer quotes are gone, and doubled quotes are single. The
// End token has an empty text and a position one past the last character.
struct Token {
    Tok kind = Tok::End;
    std::string text; // identifier, name, number digits, text value or operator
    size_t pos = 0;   // 1-based
};

// The type classes a comparison works on. Date and DateTime fields share one kind, as do Integer
// and Float, so a comparison may mix the two.
enum class Kind { Text, Number, Date, Boolean };

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Text: return "texto";
    case Kind::Number: return "número";
    case Kind::Date: return "data";
    case Kind::Boolean: return "valor lógico";
    }
    return "?";
}

} // namespace

// One struct serves all node types, and op tells which members count. And and Or hold two or more
// args, Compare has exactly two, Not, IsNull and the date functions have one, Field and Const have
// none.
struct FilterExpression::Node {
    enum class Op { Field, Const, Year, Month, Day, Compare, IsNull, And, Or, Not };
    Op op = Op::Const;
    size_t pos = 0;
    std::string name;    // Field: its name; Compare: the operator
    Variant value;       // Const
    bool isText = false; // Const: a quoted text, which may turn into a date
    bool negate = false; // IsNull: IS NOT NULL
    int column = -1;     // Field, after bind
    Kind kind = Kind::Boolean;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = FilterExpression::Node;
using NodePtr = std::unique_ptr<Node>;

// Works on a token list made up front by the constructor. Precedence follows from the call order
// parseOr, parseAnd, parseNot, parseTest, parseOperand, so A = 1 OR B = 2 AND C = 3 groups the AND
// first. An instance is good for one parse, as m_next only moves forward.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) { tokenize(); }

    NodePtr parseAll()
    {
        NodePtr root = parseOr();
        // Leftover tokens mean that the text went on after a complete expression: A = 1 B stops at
        // B, and A = B = C stops at the second equals sign.
        if (peek().kind != Tok::End)
            fail(peek().pos, "texto inesperado '" + peek().text + "'");
        return root;
    }

private:
    [[noreturn]] void fail(size_t pos, const std::string& what) const
    {
        throw Error("filter", "Filtro \"" + std::string(m_text) + "\": posição "
                                  + std::to_string(pos) + ": " + what);
    }

    void tokenize()
    {
        size_t i = 0;
        const size_t n = m_text.size();
        // Only ASCII letters count, so a field name with accents or spaces has to be written in
        // brackets.
        auto isAlpha = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        };
        auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        while (i < n) {
            const char c = m_text[i];
            const size_t pos = i + 1;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (isAlpha(c)) {
                size_t j = i;
                while (j < n && (isAlpha(m_text[j]) || isDigit(m_text[j])))
                    ++j;
                m_tokens.push_back({Tok::Ident, std::string(m_text.substr(i, j - i)), pos});
                i = j;
            } else if (c == '[') {
                // Everything up to the next closing bracket is the name as it stands, so a name
                // cannot contain that bracket; an empty pair is refused like an unclosed one.
                const size_t close = m_text.find(']', i + 1);
                if (close == std::string_view::npos || close == i + 1)
                    fail(pos, "nome de campo entre colchetes sem fim");
                m_tokens.push_back(
                    {Tok::Name, std::string(m_text.substr(i + 1, close - i - 1)), pos});
                i = close + 1;
            } else if (isDigit(c)) {
                size_t j = i;
                while (j < n && isDigit(m_text[j]))
                    ++j;
                if (j < n && m_text[j] == '.') {
                    ++j;
                    if (j >= n || !isDigit(m_text[j]))
                        fail(pos, "número mal formado");
                    while (j < n && isDigit(m_text[j]))
                        ++j;
                }
                // Catches 12abc and 1.2.3, which would otherwise split into a number and a further
                // token.
                if (j < n && (isAlpha(m_text[j]) || m_text[j] == '.'))
                    fail(pos, "número mal formado");
                m_tokens.push_back({Tok::Number, std::string(m_text.substr(i, j - i)), pos});
                i = j;
            } else if (c == '\'') {
                std::string value;
                size_t j = i + 1;
                for (;;) {
                    if (j >= n)
                        fail(pos, "texto entre aspas sem fim");
                    if (m_text[j] == '\'') {
                        // Two quotes in a row give one quote and the text goes on, so 'D''Or'
                        // becomes D'Or; a single quote ends it.
                        if (j + 1 < n && m_text[j + 1] == '\'') {
                            value += '\'';
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    value += m_text[j++];
                }
                m_tokens.push_back({Tok::Text, std::move(value), pos});
                i = j + 1;
            } else if (c == '(' || c == ')') {
                m_tokens.push_back({c == '(' ? Tok::LParen : Tok::RParen, std::string(1, c), pos});
                ++i;
            } else if (c == '-') {
                m_tokens.push_back({Tok::Minus, "-", pos});
                ++i;
            } else if (c == '=' || c == '<' || c == '>') {
                std::string op(1, c);
                const char after = i + 1 < n ? m_text[i + 1] : '\0';
                // An equals sign never starts a two-character operator. After < both = and > may
                // follow, after > just =, so >< comes out as two tokens.
                if (c != '=' && (after == '=' || (c == '<' && after == '>')))
                    op += after;
                m_tokens.push_back({Tok::Compare, op, pos});
                i += op.size();
            } else {
                fail(pos, std::string("caractere inesperado '") + c + "'");
            }
        }
        // This closing token lets peek run without a bounds check; parseOperand may take it, but
        // then fails at once.
        m_tokens.push_back({Tok::End, "", n + 1});
    }

    const Token& peek() const { return m_tokens[m_next]; }
    Token take() { return m_tokens[m_next++]; }

    // Keywords arrive as plain identifiers and get their meaning here. A bracketed word is a Name
    // token, so [OR] can still be a field.
    bool isKeyword(const Token& t, const char* word) const
    {
        return t.kind == Tok::Ident && equalsIgnoreCase(t.text, word);
    }

    bool acceptKeyword(const char* word)
    {
        if (!isKeyword(peek(), word))
            return false;
        ++m_next;
        return true;
    }

    NodePtr makeNode(Node::Op op, size_t pos)
    {
        auto node = std::make_unique<Node>();
        node->op = op;
        node->pos = pos;
        return node;
    }

    // Binding, evaluating and freeing recurse over the tree: a chain of ANDs or ORs is one
    // node whatever its length, and nesting (parentheses, NOT, functions) is bounded.
    static constexpr int maxNesting = 100;

    // Counts one nesting level for as long as the guard lives. When the constructor throws, the
    // destructor does not run and the count stays raised, but the error ends the whole parse and
    // the Parser with it.
    class Nested {
    public:
        Nested(Parser& p, size_t pos) : m_p(p)
        {
            if (++m_p.m_depth > maxNesting)
                m_p.fail(pos, "expressão aninhada demais (mais de "
                                  + std::to_string(maxNesting) + " níveis)");
        }
        ~Nested() { --m_p.m_depth; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        Parser& m_p;
    };

    NodePtr parseOr() { return parseChain(Node::Op::Or, "OR", &Parser::parseAnd); }
    NodePtr parseAnd() { return parseChain(Node::Op::And, "AND", &Parser::parseNot); }

    // Collects all operands of one operator into a single node, so A AND B AND C has three args
    // and adds no depth. A lone operand is returned unwrapped.
    NodePtr parseChain(Node::Op op, const char* word, NodePtr (Parser::*operand)())
    {
        NodePtr first = (this->*operand)();
        if (!isKeyword(peek(), word))
            return first;
        auto node = makeNode(op, peek().pos);
        node->args.push_back(std::move(first));
        while (isKeyword(peek(), word)) {
            take();
            node->args.push_back((this->*operand)());
        }
        return node;
    }

    NodePtr parseNot()
    {
        if (isKeyword(peek(), "NOT")) {
            auto node = makeNode(Node::Op::Not, take().pos);
            const Nested nested(*this, node->pos);
            node->args.push_back(parseNot());
            return node;
        }
        return parseTest();
    }

    // Reads an operand and at most one comparison or IS test after it. A bare operand is returned
    // as it is, since a Boolean field is a condition by itself; bind refuses other kinds where a
    // condition is needed.
    NodePtr parseTest()
    {
        NodePtr left = parseOperand();
        if (peek().kind == Tok::Compare) {
            const Token op = take();
            auto node = makeNode(Node::Op::Compare, op.pos);
            node->name = op.text;
            node->args.push_back(std::move(left));
            node->args.push_back(parseOperand());
            return node;
        }
        if (isKeyword(peek(), "IS")) {
            auto node = makeNode(Node::Op::IsNull, take().pos);
            node->negate = acceptKeyword("NOT");
            if (!acceptKeyword("NULL"))
                fail(peek().pos, "esperado NULL depois de IS");
            node->args.push_back(std::move(left));
            return node;
        }
        return left;
    }

    // The sign joins the digits before conversion, so -9223372036854775808 is accepted although
    // its digits alone exceed the 64-bit range. Without a point the value is an integer, with one
    // a double.
    NodePtr number(const Token& t, bool negative)
    {
        auto node = makeNode(Node::Op::Const, t.pos);
        node->kind = Kind::Number;
        const std::string digits = (negative ? "-" : "") + t.text;
        const char* b = digits.data();
        const char* e = b + digits.size();
        if (t.text.find('.') == std::string::npos) {
            long long v = 0;
            auto [p, ec] = std::from_chars(b, e, v);
            if (ec != std::errc() || p != e)
                fail(t.pos, "número fora dos limites '" + t.text + "'");
            node->value = Variant(v);
        } else {
            double v = 0;
            auto [p, ec] = std::from_chars(b, e, v);
            if (ec != std::errc() || p != e)
                fail(t.pos, "número mal formado '" + t.text + "'");
            node->value = Variant(v);
        }
        return node;
    }

    NodePtr parseOperand()
    {
        const Token t = take();
        switch (t.kind) {
        case Tok::Number: return number(t, false);
        case Tok::Minus: {
            if (peek().kind != Tok::Number)
                fail(t.pos, "esperado um número depois de '-'");
            return number(take(), true);
        }
        case Tok::Text: {
            auto node = makeNode(Node::Op::Const, t.pos);
            node->kind = Kind::Text;
            node->isText = true;
            // The name keeps the original text because bind may replace value with a date and
            // needs the text again on the next bind.
            node->name = t.text;
            node->value = Variant(t.text);
            return node;
        }
        case Tok::LParen: {
            const Nested nested(*this, t.pos);
            NodePtr inner = parseOr();
            if (peek().kind != Tok::RParen)
                fail(peek().pos, "esperado ')'");
            take();
            return inner;
        }
        case Tok::Name: {
            auto node = makeNode(Node::Op::Field, t.pos);
            node->name = t.text;
            return node;
        }
        case Tok::Ident: return identifier(t);
        case Tok::End: fail(t.pos, "a expressão termina antes do fim");
        default: break;
        }
        fail(t.pos, "esperado um campo, um número ou um texto, encontrado '" + t.text + "'");
    }

    NodePtr identifier(const Token& t)
    {
        for (const char* word : {"AND", "OR", "NOT", "IS", "NULL"})
            if (equalsIgnoreCase(t.text, word))
                fail(t.pos, "'" + t.text + "' fora de lugar"
                                + (equalsIgnoreCase(t.text, "NULL") ? " (use IS NULL)" : ""));
        if (equalsIgnoreCase(t.text, "TRUE") || equalsIgnoreCase(t.text, "FALSE")) {
            auto node = makeNode(Node::Op::Const, t.pos);
            node->kind = Kind::Boolean;
            node->value = Variant(equalsIgnoreCase(t.text, "TRUE"));
            return node;
        }
        // Without an opening parenthesis even YEAR is a field name, so a column of that name stays
        // usable; with one, just the three date functions are known.
        if (peek().kind != Tok::LParen) {
            auto node = makeNode(Node::Op::Field, t.pos);
            node->name = t.text;
            return node;
        }
        Node::Op op;
        if (equalsIgnoreCase(t.text, "YEAR"))
            op = Node::Op::Year;
        else if (equalsIgnoreCase(t.text, "MONTH"))
            op = Node::Op::Month;
        else if (equalsIgnoreCase(t.text, "DAY"))
            op = Node::Op::Day;
        else
            fail(t.pos, "função desconhecida '" + t.text + "'");
        take();
        auto node = makeNode(op, t.pos);
        node->name = toUpper(t.text);
        node->kind = Kind::Number;
        const Nested nested(*this, t.pos);
        node->args.push_back(parseOr());
        if (peek().kind != Tok::RParen)
            fail(peek().pos, "esperado ')' para fechar " + node->name);
        take();
        return node;
    }

    std::string_view m_text;
    std::vector<Token> m_tokens;
    size_t m_next = 0;
    int m_depth = 0;
};

// Texts the filter compares with dates: ISO or dd/mm/yyyy.
std::optional<DateTime> textAsDate(const std::string& text)
{
    // The same conversion as for a DateTime field, with its error turned into no result, so
    // filters accept the date forms that setValue accepts.
    try {
        const Variant v = coerceToField(makeField("", FieldType::DateTime), Variant(text));
        if (!v.isEmpty())
            return v.toDateTime();
    } catch (const Error&) {
    }
    return std::nullopt;
}

class Binder {
public:
    Binder(const std::string& text, const FilterExpression::FieldLookup& lookup)
        : m_text(text), m_lookup(lookup)
    {
    }

    void bind(Node& n)
    {
        // Arguments go first because the cases below read the kinds already set on them.
        for (auto& a : n.args)
            bind(*a);
        switch (n.op) {
        case Node::Op::Field: {
            const auto col = m_lookup(n.name);
            if (!col)
                fail(n.pos, "campo desconhecido '" + n.name + "'");
            n.column = col->index;
            n.kind = kindOf(col->type);
            break;
        }
        case Node::Op::Const:
            // A rebind starts again from the text, which the last bind may have made a date.
            if (n.isText) {
                n.value = Variant(n.name);
                n.kind = Kind::Text;
            }
            break;
        case Node::Op::Year:
        case Node::Op::Month:
        case Node::Op::Day:
            // A quoted text is still of kind Text here, since just a comparison turns it into a
            // date; YEAR('2024-03-05') is refused.
            if (n.args[0]->kind != Kind::Date)
                fail(n.pos, n.name + " precisa de uma data, recebeu " + kindName(n.args[0]->kind));
            n.kind = Kind::Number;
            break;
        case Node::Op::Compare: bindCompare(n); break;
        case Node::Op::IsNull: n.kind = Kind::Boolean; break;
        case Node::Op::And:
        case Node::Op::Or:
        case Node::Op::Not:
            for (auto& a : n.args)
                if (a->kind != Kind::Boolean)
                    fail(a->pos, std::string("esperada uma condição, encontrado ")
                                     + kindName(a->kind));
            n.kind = Kind::Boolean;
            break;
        }
    }

    void checkCondition(const Node& root)
    {
        if (root.kind != Kind::Boolean)
            fail(root.pos, std::string("o filtro não é uma condição (") + kindName(root.kind)
                               + ")");
    }

private:
    [[noreturn]] void fail(size_t pos, const std::string& what) const
    {
        throw Error("filter", "Filtro \"" + m_text + "\": posição " + std::to_string(pos) + ": "
                                  + what);
    }

    static Kind kindOf(FieldType t)
    {
        switch (t) {
        case FieldType::String: return Kind::Text;
        case FieldType::Date:
        case FieldType::DateTime: return Kind::Date;
        case FieldType::Integer:
        case FieldType::Float: return Kind::Number;
        case FieldType::Boolean: return Kind::Boolean;
        }
        return Kind::Text;
    }

    // A quoted text compared with a date becomes that date, once, here.
    void textToDate(Node& n)
    {
        const auto dt = textAsDate(n.value.toText());
        if (!dt)
            fail(n.pos, "'" + n.value.toText() + "' não é uma data válida");
        n.value = Variant(*dt);
        n.kind = Kind::Date;
    }

    void bindCompare(Node& n)
    {
        Node& a = *n.args[0];
        Node& b = *n.args[1];
        // Just quoted constants are converted, on either side; a text field against a date field
        // stays a mismatch and fails below.
        if (a.kind == Kind::Date && b.kind == Kind::Text && b.isText)
            textToDate(b);
        else if (b.kind == Kind::Date && a.kind == Kind::Text && a.isText)
            textToDate(a);
        if (a.kind != b.kind)
            fail(n.pos, std::string("não é possível comparar ") + kindName(a.kind) + " com "
                            + kindName(b.kind));
        n.kind = Kind::Boolean;
    }

    const std::string& m_text;
    const FilterExpression::FieldLookup& m_lookup;
};

// Declared ahead because evalTest and evalValue call each other.
Variant evalValue(const Node& n, const Row& row);

// Null never gives a third truth value: a comparison with null is false, so NOT (A = 1) is true
// for a row where A is null. And and Or stop at the first argument that settles the result.
bool evalTest(const Node& n, const Row& row)
{
    switch (n.op) {
    case Node::Op::And:
        return std::all_of(n.args.begin(), n.args.end(),
                           [&](const NodePtr& a) { return evalTest(*a, row); });
    case Node::Op::Or:
        return std::any_of(n.args.begin(), n.args.end(),
                           [&](const NodePtr& a) { return evalTest(*a, row); });
    case Node::Op::Not: return !evalTest(*n.args[0], row);
    // For IS NULL negate is false and an empty value gives true; for IS NOT NULL the same value
    // gives true != true, hence false.
    case Node::Op::IsNull: return evalValue(*n.args[0], row).isEmpty() != n.negate;
    case Node::Op::Compare: {
        const Variant a = evalValue(*n.args[0], row);
        const Variant b = evalValue(*n.args[1], row);
        if (a.isEmpty() || b.isEmpty())
            return false;
        const int c = Variant::compare(a, b);
        const std::string& op = n.name;
        if (op == "=")
            return c == 0;
        if (op == "<>")
            return c != 0;
        if (op == "<")
            return c < 0;
        if (op == "<=")
            return c <= 0;
        if (op == ">")
            return c > 0;
        return c >= 0;
    }
    // A Boolean field or constant used as a condition; null counts as false. Bind has kept other
    // kinds out.
    default: {
        const Variant v = evalValue(n, row);
        return !v.isEmpty() && v.toBool();
    }
    }
}

// Operands are worked out here and conditions are passed to evalTest. The two switches name no op
// in common and together cover each one, so the calls cannot bounce back and forth between the
// defaults.
Variant evalValue(const Node& n, const Row& row)
{
    switch (n.op) {
    case Node::Op::Field:
        // A row too short for the bound column reads as null instead of being indexed past its
        // end.
        return static_cast<size_t>(n.column) < row.size() ? row[static_cast<size_t>(n.column)]
                                                           : Variant::null();
    case Node::Op::Const: return n.value;
    case Node::Op::Year:
    case Node::Op::Month:
    case Node::Op::Day: {
        const Variant v = evalValue(*n.args[0], row);
        // Null and invalid dates give null, so a comparison around them is false.
        if (v.isEmpty())
            return Variant::null();
        const Date d = v.toDateTime().date;
        if (!d.valid())
            return Variant::null();
        const int part = n.op == Node::Op::Year ? d.year()
                         : n.op == Node::Op::Month ? d.month()
                                                   : d.day();
        return Variant(part);
    }
    default: return Variant(evalTest(n, row));
    }
}

} // namespace

// Defined here because the unique_ptr member needs the full Node type to destroy it, and the
// header just declares Node.
FilterExpression::FilterExpression() = default;
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression&&) noexcept = default;
FilterExpression& FilterExpression::operator=(FilterExpression&&) noexcept = default;

FilterExpression FilterExpression::parse(std::string_view text)
{
    FilterExpression f;
    f.m_text = std::string(text);
    // No root means that the filter keeps every row: keepsAll is true and matches accepts rows
    // even without a bind.
    if (EmptyString(text))
        return f;
    f.m_root = Parser(text).parseAll();
    return f;
}

void FilterExpression::bind(const FieldLookup& lookup)
{
    // Cleared first so that a throw below leaves the filter unbound; nodes may then hold a mix of
    // old and new results, and matches refuses to run.
    m_bound = false;
    if (m_root) {
        Binder binder(m_text, lookup);
        binder.bind(*m_root);
        binder.checkCondition(*m_root);
    }
    m_bound = true;
}

bool FilterExpression::matches(const Row& row) const
{
    if (!m_root)
        return true;
    if (!m_bound)
        throw Error("filter", "Filtro \"" + m_text + "\" usado antes de conhecer os campos");
    return evalTest(*m_root, row);
}

} // namespace hostfw
