#pragma once

#include "server/rules/call_context.h"
#include "server/rules/calendar_store.h"
#include "server/rules/change_scope.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace cmpserver::Internal {

// Keeps what one changing call does to the calendars, inside the call's transaction: built
// before the method runs, it locks the scope's branches (so that no other writer's rows slip
// in between) and copies the scope's CALECOMP rows to the work table HISTANT, private to the
// session; after the method, record() stores as one change batch the days whose row differs
// (key, IDORIGEM, DTORIGEM and CDFILIORIG before and after, no IDORIGEM for no row;
// DTANTPROXENT is derived and left out), compared straight into the batch. compare() leaves
// them in the work table HISTDIF instead, for a caller that reads them before record().
// A method whose scope is toldByMethod says instead what it is about to write (replacing()):
// no copy is taken, and the days that differ are kept in memory until record(). Such a
// method locks its branches itself before it reads them.
class ChangeRecorder {
public:
    ChangeRecorder(CallContext& ctx, ChangeScope scope);

    // Said by the method before it writes: the CALECOMP rows of `replaced` give way to the
    // rows of `written`, one row a key; a written key that is not replaced has no row yet, and
    // nothing else of the scope changes but DTANTPROXENT. The method may leave out the days it
    // writes unchanged. Ignored by a recorder that took the copy.
    void replacing(const std::vector<DayOrigin>& replaced, const std::vector<DayOrigin>& written);
    // Fills HISTDIF from the copy; nothing to do when the method told its changes.
    void compare();
    // Writes the batch (of HISTDIF when compare() ran) with the call's method and arguments,
    // by the call's operator, now; its number.
    long long record(const std::string& method, const nlohmann::json& args);
    // The same for a caller that does not read the number: on PostgreSQL a told change's
    // batch then goes with the transaction's COMMIT, in one round trip.
    void recordUnnumbered(const std::string& method, const nlohmann::json& args);

    const ChangeScope& scope() const { return m_scope; }

private:
    // A told day's origin on one side; nullopt for no row.
    struct Side {
        std::string origin;
        std::optional<hostfw::Date> ruleDay;
        std::string originBranch;
        bool operator==(const Side&) const = default;
    };
    struct ToldDay {
        std::optional<Side> before;
        std::optional<Side> after;
    };
    using DayKey = std::tuple<std::string, std::string, hostfw::Date>;

    // The batch's header as record() writes it.
    hostfw::db::Params header(const std::string& method, const nlohmann::json& args) const;
    // Without `numbered`, 0: the statement is left to go with the next one.
    long long recordTold(const hostfw::db::Params& header, bool numbered = true);
    long long recordCopied(const hostfw::db::Params& header);
    // The CALEHISTSERIE rows of the series named in the scope the batch has none of yet.
    void recordNamedSeries(long long batch);

    CallContext& m_ctx;
    ChangeScope m_scope;
    bool m_told = false;
    bool m_compared = false; // HISTDIF holds the days
    long long m_copied = 0;  // rows of HISTANT
    bool m_mayHoldDays = false; // HISTDIF got rows
    std::map<DayKey, ToldDay> m_toldDays;
};

} // namespace cmpserver::Internal
