#pragma once

#include "platform/core/server_address.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace hostfw::Internal {

// The HTTP client of one server address with the lock that keeps it to one exchange at a
// time. An exchange runs wherever the call runner puts it (a worker thread in the program)
// and holds its own reference: a call made meanwhile from the interface thread waits for the
// lock, and a disconnect cannot destroy the client under the exchange.
struct Link {
    ServerAddress server;
    std::unique_ptr<httplib::Client> client;
    std::mutex mutex;
    int readMs = 0;
    // When the last answer ended on the connection the client keeps open.
    std::chrono::steady_clock::time_point lastAnswer{};

    void setReadTimeout(int ms);
};

using LinkPtr = std::shared_ptr<Link>;

// A client for the address: TLS with verification of the certificate against caCertFile
// (or the system's) under serverName (or host), keep-alive, the timeouts. Throws
// hostfw::Error (category "net") when the certificate file cannot be read.
LinkPtr makeLink(const ServerAddress& server, int connectMs, int readMs);

// One request and its answer.
struct Exchange {
    httplib::Result result{nullptr, httplib::Error::Unknown};
    // No answer came, and the request may have reached the server (it may have run there).
    bool mayHaveRun = false;
    bool timedOut = false; // no answer within the read timeout
    bool resent = false; // sent a second time on a new connection (see runExchange)
    // A plain request that a TLS server dropped (or a TLS proxy refused with 400): nothing ran.
    bool tlsServer = false;
};

// Runs the request through the call runner. A kept connection that the server closed while
// it was idle (its keep-alive wait, a restart) is opened again and the request sent once
// more, but only when the failure shows that the server did not take it:
// - the connection was found closed while the request was being written, or
// - it broke before any byte of the answer, within a second of sending, on a connection
//   kept from an earlier answer and idle for at least a second (a server never closes a
//   connection for idleness sooner).
// Any other failure may have come after the server ran the request: it is not repeated,
// unless the request is `resendable`: it carries an Idempotency-Key, so that the server
// answers a second sending from the record of the first. Such a request is sent once more,
// on a new connection, after any failure that leaves unknown whether the server ran it: no
// answer (the connection broke before or after the request, or the read timed out), or a
// balancer's 502 or 504.
// A plain-HTTP request on a link that never had an answer, when it gets none or a 400 that is
// not the application server's, is followed by a TLS handshake on the same address: when
// that server answers over TLS, the exchange says so (tlsServer), as the settings then name
// the wrong protocol.
Exchange runExchange(const LinkPtr& link, httplib::Request request, bool resendable = false);

// A new key for one user action (a call and its resending): 128 random bits, 32 hex digits.
std::string newCallKey();

// The text for a request that got no answer. For an operation (a call) that may have run it
// says so, so that the user checks before doing it again.
std::string noAnswerText(const Exchange& exchange, const ServerAddress& server,
                         bool operation);

std::string where(const ServerAddress& server);

// For a server that answers in TLS to a client set for plain HTTP.
std::string tlsServerText(const ServerAddress& server);

} // namespace hostfw::Internal
