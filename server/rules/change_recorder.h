#pragma once

#include "server/rules/call_context.h"
#include "server/rules/change_scope.h"

#include <nlohmann/json.hpp>

#include <string>

namespace cmpserver::Internal {

// Keeps what one changing call does to the calendars, inside the call's transaction: built
// before the method runs, it locks the scope's branches (so that no other writer's rows slip
// in between) and copies the scope's CALECOMP rows to a work table; after the method,
// compare() leaves in the work table HISTDIF the days whose row differs (key, IDORIGEM and
// DTORIGEM before and after, null IDORIGEM for no row; DTANTPROXENT is derived and left out),
// and record() stores them as one change batch. The work tables are private to the session.
class ChangeRecorder {
public:
    ChangeRecorder(CallContext& ctx, ChangeScope scope);

    // Fills HISTDIF (the work table HISTANT keeps the rows before).
    void compare();
    // Writes the batch of HISTDIF (compare() first) with the call's method and arguments, by
    // the call's operator, now; its number.
    long long record(const std::string& method, const nlohmann::json& args);

    const ChangeScope& scope() const { return m_scope; }

private:
    CallContext& m_ctx;
    ChangeScope m_scope;
};

// The current time as the history keeps it: UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string historyTimestamp();

} // namespace cmpserver::Internal
