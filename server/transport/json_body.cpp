/*
 * Reads the text twice: a SAX pass counts nesting and values without storing them, and the tree is
 * built if that pass reached the end. A callback that returns false ends the first pass at once,
 * leaving its reason for parseBounded to copy out.
 */
#include "server/transport/json_body.h"

namespace cmpserver::Internal {

namespace {

using nlohmann::json;

// A first pass that only counts: it stops at the first value past a limit, so the parse that
// builds the tree only ever sees documents within them.
class LimitCheck : public nlohmann::json_sax<json> {
public:
    explicit LimitCheck(const JsonLimits& limits) : m_limits(limits) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    // Keys are not counted: {"a":[1,2]} makes four values, the object, the array and the two
    // numbers.
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        m_error = "Requisição malformada: o corpo deve ser um objeto JSON.";
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool value()
    {
        if (++m_values <= m_limits.maxValues)
            return true;
        m_error = "Requisição grande demais: o JSON passa de "
                  + std::to_string(m_limits.maxValues) + " valores.";
        return false;
    }
    bool open()
    {
        // Depth goes up before the test, so with maxDepth 64 the 64th open container passes and
        // the 65th fails.
        if (++m_depth > m_limits.maxDepth) {
            m_error = "Requisição malformada: o JSON passa de "
                      + std::to_string(m_limits.maxDepth) + " níveis de aninhamento.";
            return false;
        }
        return value();
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    // Held by reference, so the limits must outlive the check; parseBounded keeps both within one
    // call.
    const JsonLimits& m_limits;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
    std::string m_error;
};

} // namespace

json parseBounded(const std::string& text, std::string& error, const JsonLimits& limits)
{
    LimitCheck check(limits);
    if (!json::sax_parse(text, &check) || !check.error().empty()) {
        error = check.error().empty() ? "Requisição malformada: o corpo deve ser um objeto JSON."
                                      : check.error();
        return json(json::value_t::discarded);
    }
    // Drops text left from an earlier use of the caller's string, so empty means success.
    error.clear();
    // The false turns exceptions off: a failure here would give a discarded value too.
    return json::parse(text, nullptr, false);
}

} // namespace cmpserver::Internal
