#pragma once

#include "server/rules/call_context.h"
#include "server/rules/calendar_store.h"
#include "server/rules/change_scope.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cmpserver::Internal {

// Keeps what one changing call does to the calendars, inside the call's transaction: built
// before the method runs, it locks the scope's branches (so that no other writer's rows slip
// in between) and copies the scope's CALECOMP rows to a work table; after the method,
// compare() leaves in the work table HISTDIF the days whose row differs (key, IDORIGEM,
// DTORIGEM and CDFILIORIG before and after, null IDORIGEM for no row; DTANTPROXENT is derived
// and left out),
// and record() stores them as one change batch. The work tables are private to the session.
// A method whose scope is toldByMethod says instead what it is about to write (replacing()),
// and no copy is taken: the days that will differ go to HISTDIF before the method writes.
class ChangeRecorder {
public:
    ChangeRecorder(CallContext& ctx, ChangeScope scope);

    // Said by the method before it writes: the CALECOMP rows of `replaced` give way to the
    // rows of `written`, one row a key; a written key that is not replaced has no row yet, and
    // nothing else of the scope changes but DTANTPROXENT. The method may leave out the days it
    // writes unchanged. Fills HISTDIF with the keys whose row will differ. Ignored by a
    // recorder that took the copy.
    void replacing(const std::vector<DayOrigin>& replaced, const std::vector<DayOrigin>& written);
    // Fills HISTDIF from the copy (the work table HISTANT keeps the rows before); nothing to
    // do when the method told its changes.
    void compare();
    // Writes the batch of HISTDIF (compare() first) with the call's method and arguments, by
    // the call's operator, now; its number.
    long long record(const std::string& method, const nlohmann::json& args);

    const ChangeScope& scope() const { return m_scope; }

private:
    // The same over table expressions of (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM,
    // DTORIGEM, CDFILIORIG) and their parameters; an empty side has no rows.
    void replacing(const std::string& replaced, const hostfw::db::Params& replacedParams,
                   const std::string& written, const hostfw::db::Params& writtenParams);

    CallContext& m_ctx;
    ChangeScope m_scope;
    bool m_told = false;
    bool m_mayHoldDays = false; // HISTDIF is there and rows went to it
};

} // namespace cmpserver::Internal
