#pragma once

#include "server/rules/call_context.h"
#include "server/rules/change_scope.h"
#include "server/rules/refusal_reasons.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cmpserver::Internal {

// The kinds of a method's arguments in order, and how many a call must give: those after
// them may be left out.
struct Signature {
    static constexpr std::size_t most = 8;
    std::array<ArgKind, most> kinds{};
    std::size_t count = 0;
    std::size_t required = 0;

    // Only the first `n` must be given (more than there are does not compile in a table).
    constexpr Signature requiring(std::size_t n) const
    {
        if (n > count)
            throw std::logic_error("a signature requires more arguments than it has");
        Signature s = *this;
        s.required = n;
        return s;
    }
};

// Every argument required: args(ArgKind::Text, ArgKind::Date).
template <class... Kinds>
constexpr Signature args(Kinds... kinds)
{
    static_assert(sizeof...(Kinds) <= Signature::most, "more arguments than a signature holds");
    Signature s;
    std::size_t i = 0;
    ((s.kinds[i++] = kinds), ...);
    s.count = sizeof...(Kinds);
    s.required = s.count;
    return s;
}

// The refusal reasons a method can answer with, as a set.
class Reasons {
public:
    constexpr Reasons() = default;
    template <class... R>
    constexpr explicit Reasons(R... reasons) : m_bits((bit(reasons) | ... | std::uint64_t{0}))
    {
    }
    constexpr Reasons operator|(Reasons other) const { return fromBits(m_bits | other.m_bits); }
    constexpr bool has(RefusalReason r) const { return (m_bits & bit(r)) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr bool operator==(const Reasons&) const = default;

private:
    // A reason past 63 does not fit: a constant table that names one does not compile.
    static constexpr std::uint64_t bit(RefusalReason r)
    {
        return std::uint64_t{1} << static_cast<unsigned>(r);
    }
    static constexpr Reasons fromBits(std::uint64_t bits)
    {
        Reasons r;
        r.m_bits = bits;
        return r;
    }
    std::uint64_t m_bits = 0;
};

// Where a call of the method runs. OnWorker: on the database workers, off the loops that
// read requests. WhereItArrives: a read short enough (one calendar, bounded by a year) to run
// on the loop that read the request, when the server allows it there (a local database file);
// otherwise it goes to a worker as well.
enum class Runs { OnWorker, WhereItArrives };

// What the method's transaction does with what it wrote.
enum class Writes {
    Nothing,    // a read: one read transaction, one snapshot
    Commits,    // a change: the write lock throughout, committed, recorded in the history
    RolledBack, // a dry run: written like a change and always rolled back
};

using RunMethod = MethodResult (*)(CallContext&, CallArgs&);
// Appends the answer's packet as JSON text (the bytes appendPacketJson writes of it).
using WriteAnswer = void (*)(CallContext&, CallArgs&, std::string&);
// An answer given before any transaction, when the connection can prove it current: false
// (nothing written) sends the call down the ordinary path.
using KeptAnswer = bool (*)(CallContext&, CallArgs&, std::string&);
// What a changing method may touch, read from its arguments before it runs (the checks the
// method makes of them are the same functions, so a bad argument is refused alike).
using ScopeOf = ChangeScope (*)(CallContext&, const CallArgs&);

// Everything the server knows of one method of "Cmp01100.rdmCaleComp". A method has either
// `run` (its packet, written to text by the dispatcher) or `writeAnswer` (the text written
// straight from the rows, where that pays).
struct MethodDescriptor {
    std::string_view name{};
    Signature signature{};
    RunMethod run = nullptr;
    WriteAnswer writeAnswer = nullptr;
    KeptAnswer keptAnswer = nullptr;
    Runs runs = Runs::OnWorker;
    Writes writes = Writes::Nothing;
    // The calendars a change touches, recorded as one batch of the history; a change must
    // have one, a read none.
    ScopeOf history = nullptr;
    // Every reason a refusal of the method can name.
    Reasons reasons{};

    constexpr bool changes() const { return writes == Writes::Commits; }
};

// The methods, in the order of docs/protocol.md.
std::span<const MethodDescriptor> methodTable();
// The method of that name; nullptr for none.
const MethodDescriptor* findMethod(std::string_view name);

// The checks every table must pass (the server's own passes them when it compiles). Each
// gives the name of the first method that fails, empty when none does.
constexpr std::string_view changeWithoutHistory(std::span<const MethodDescriptor> table)
{
    for (const auto& m : table)
        if (m.changes() && !m.history)
            return m.name;
    return {};
}

constexpr std::string_view historyWithoutChange(std::span<const MethodDescriptor> table)
{
    for (const auto& m : table)
        if (!m.changes() && m.history)
            return m.name;
    return {};
}

// Neither a run function nor an answer writer, or both.
constexpr std::string_view answerNotOneWay(std::span<const MethodDescriptor> table)
{
    for (const auto& m : table)
        if ((m.run == nullptr) == (m.writeAnswer == nullptr))
            return m.name;
    return {};
}

// A write that is not a read cannot run on a loop that reads requests.
constexpr std::string_view writerWhereItArrives(std::span<const MethodDescriptor> table)
{
    for (const auto& m : table)
        if (m.writes != Writes::Nothing && m.runs == Runs::WhereItArrives)
            return m.name;
    return {};
}

// The second of two methods of one name (or the first without one).
constexpr std::string_view nameTwice(std::span<const MethodDescriptor> table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].name.empty())
            return "(no name)";
        for (std::size_t j = 0; j < i; ++j)
            if (table[j].name == table[i].name)
                return table[i].name;
    }
    return {};
}

} // namespace cmpserver::Internal
