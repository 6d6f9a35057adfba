/*
 * Builds the framework's errors and shows messages through the installed HostUi, then returns or
 * throws EAbort.
 */
#include "platform/core/errors.h"

#include "platform/core/host_ui.h"

namespace hostfw {

Error::Error(std::string category, const std::string& message)
    : std::runtime_error(message), m_category(std::move(category)), m_message(message)
{
}

Error Error::withContext(const std::string& context) const
{
    // what() already holds earlier contexts, so the newest goes in front.
    Error e(m_category, context + ": " + what());
    e.m_message = m_message;
    return e;
}

void ShowError(const std::string& text) { hostUi().showError(text); }

void AbortWith(const std::string& text)
{
    hostUi().showError(text);
    throw EAbort();
}

void Abort() { throw EAbort(); }

} // namespace hostfw
