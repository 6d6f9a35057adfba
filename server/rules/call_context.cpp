/*
 * Reads a call's positional JSON arguments as typed values and applies the judgement on whether
 * its caller is admitted.
 */
#include "server/rules/call_context.h"

namespace cmpserver::Internal {

const std::string& CallArgs::text(std::size_t i) const
{
    // The reference points into m_args, so setting the same argument again invalidates it.
    return m_args.at(i).get_ref<const std::string&>();
}

hostfw::Date CallArgs::date(std::size_t i) const
{
    // The dispatcher has checked the form; a failure here is a programming error.
    return parseDateArg(text(i)).value();
}

long long CallArgs::integer(std::size_t i) const
{
    return m_args.at(i).get<long long>();
}

void AdmissionCheck::settle(const std::optional<OperatorStanding>& standing)
{
    // Set before judging, so a refused check is no longer pending either.
    m_settled = true;
    if (!m_judge(standing))
        throw NotAdmitted();
}

std::optional<hostfw::Date> parseDateArg(const std::string& text)
{
    if (auto d = hostfw::Date::parseIso(text))
        return d;
    // 2024-05-01T08:30:00 has 19 characters and gives 2024-05-01, its time dropped.
    if (text.size() > 10) {
        if (auto dt = hostfw::DateTime::parseIso(text))
            return dt->date;
    }
    return std::nullopt;
}

} // namespace cmpserver::Internal
