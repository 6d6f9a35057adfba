#pragma once

#include "platform/core/server_address.h"
#include "platform/core/variant.h"
#include "platform/data/packet.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace hostfw {

// One argument of a server call: a value, or a caller's variable passed by reference, into
// which the value the server echoes back is written after the call.
class CallArg {
public:
    CallArg(Variant value) : m_value(std::move(value)) {} // NOLINT: by value
    CallArg(const char* text) : m_value(std::string(text)) {} // NOLINT
    CallArg(std::string text) : m_value(std::move(text)) {}   // NOLINT
    static CallArg ref(std::string& variable);
    static CallArg ref(Date& variable);
    static CallArg ref(int& variable);
    static CallArg ref(long long& variable);
    // A change log (SetCaleComp) or a packet travels as its JSON form.
    CallArg(const Delta& delta); // NOLINT
    // Any JSON value as it is.
    static CallArg raw(nlohmann::json value);

    const Variant& value() const { return m_value; }
    bool byRef() const { return !std::holds_alternative<std::monostate>(m_target); }
    // Writes the server's echo back into the variable (by-reference arguments only).
    void writeBack(const nlohmann::json& echoed) const;
    // The argument as the request carries it: texts as strings, dates as "YYYY-MM-DD",
    // numbers as numbers, Null as null.
    nlohmann::json toJson() const;

private:
    Variant m_value;
    nlohmann::json m_raw; // set by raw() and the Delta form; null otherwise
    bool m_isRaw = false;
    std::variant<std::monostate, std::string*, Date*, int*, long long*> m_target;
};

// The answer of one call: ok with the data part (a packet, or null), or refused with the
// message that says why (the server's, or the connection's when no answer came). A call never
// throws for a failed call, so the result is all the caller learns: it must be looked at,
// usually by CheckResultServ.
struct [[nodiscard]] CallResult {
    bool ok = false;
    std::string message;
    nlohmann::json data; // the packet, or null
    int httpStatus = 0;  // 0 when no answer came (server gone or too slow)
};

// TNetConnection: the blocking connection to the application server. The host address and
// port are set in the beforeConnect event (from WebURL and WebPort, or the whole of
// sessionServer() with setServer, TLS settings included); calls go by method name
// with positional arguments to the object objectName, with the session's sign-in token. A
// server that is gone or does not answer in time gives a refused CallResult with a clear
// Portuguese message within the timeouts; nothing local is lost. The HTTP exchange itself goes through the call runner
// (call_runner.h), so the program's interface keeps moving while a call waits. A kept
// connection that the server closed while idle is opened again for the next call. Each call
// carries an Idempotency-Key of its own, so that the server applies it at most once: after a
// failure that leaves unknown whether the server ran it (no answer, a dropped connection, a
// timeout, a balancer's 502 or 504) it is sent once more, with the same key, on a new
// connection (Internal::runExchange); when that fails too, the message says the operation
// may have been done.
class TNetConnection {
public:
    TNetConnection();
    ~TNetConnection();

    std::string host = "127.0.0.1";
    int port = 8211;
    bool tls = false;
    std::string objectName;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 60000;
    std::string caCertFile; // with tls: the certificate (or CA) to trust; empty: the system's
    std::string serverName; // with tls: the certificate's name when it is not host
    std::function<void(TNetConnection&)> beforeConnect;

    // Takes host, port and the TLS settings from the address (in beforeConnect).
    void setServer(const ServerAddress& server);
    ServerAddress address() const;

    // Runs beforeConnect, then checks that the server answers. Throws hostfw::Error (category
    // "net") when it does not.
    void connect();
    void disconnect();
    bool connected() const { return m_connected; }

    // Calls the method with the arguments; writes the echoed values into by-reference
    // arguments when the call succeeded. Every failure (no server, no answer, a refusal, an
    // answer that cannot be read) comes back as a refused result, none as an exception.
    CallResult call(const std::string& method, const std::vector<CallArg>& args);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_connected = false;
};

// Signs in: POST /login; returns the token. Throws hostfw::Error (category "net") with the
// server's message for wrong credentials or an unreachable server.
std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password);
// The same, trusting the given certificate file for TLS.
std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password, const std::string& caCertFile);
// The same, with every setting of the address (TLS, certificate, server name).
std::string serverLogin(const ServerAddress& server, const std::string& op,
                        const std::string& password);

// The host's result check: on failure shows the server's message (when showMessage is set)
// through HostUi and aborts (EAbort); on success yields the data part (packet or null).
// index selects the data part of a multi-part result; only 0 is used.
nlohmann::json CheckResultServ(const CallResult& result, bool showMessage = true, int index = 0);

} // namespace hostfw
