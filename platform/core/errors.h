#pragma once

#include <stdexcept>
#include <string>

namespace hostfw {

// The one exception type of the host framework. The category names the layer or concern
// ("date", "variant", "data", "filter", "db", "net", "server", ...); context is added as the
// error travels up, outermost first.
class Error : public std::runtime_error {
public:
    Error(std::string category, const std::string& message);

    const std::string& category() const { return m_category; }
    // The bare message, without the context added on the way up.
    const std::string& message() const { return m_message; }
    // Returns a copy whose text reads "context: message".
    Error withContext(const std::string& context) const;

private:
    std::string m_category;
    std::string m_message;
};

// The silent abort: ends the running operation after its message has been shown. The event
// guard swallows it without showing anything.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The host's MensErro in its two forms, kept apart so that a call says whether the operation
// goes on. ShowError shows the text as an error through HostUi and returns: a message that only
// informs. AbortWith shows it, then ends the running operation (EAbort): a check that failed.
void ShowError(const std::string& text);
[[noreturn]] void AbortWith(const std::string& text);

// Throws EAbort without showing anything.
[[noreturn]] void Abort();

} // namespace hostfw
