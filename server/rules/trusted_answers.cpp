/*
 * Serves stored answers from memory for as long as a background thread can prove that its
 * listening session hears database notices. A caller takes stamp() before its read and hands it to
 * store() afterwards; find() later asks for the same key under the stamp then current. heard()
 * turns notices into counter moves, which change the stamps and so put older entries out of reach
 * without deleting them. m_mutex guards the counters, while m_trustedUntil is an atomic deadline
 * written by run() alone.
 */
#include "server/rules/trusted_answers.h"

#include "platform/db/change_listener.h"
#include "platform/core/errors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace cmpserver::Internal {

namespace {

// Heartbeats: never a branch code (letters and digits) nor empty.
constexpr const char* pingPrefix = "~";

// The steady clock keeps a change of the system's time from stretching or cutting the trust
// window; m_trustedUntil is on this same scale.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The standing rides before the text: "S<generation>\n", "N<generation>\n" or "-\n".
std::string withStanding(const std::optional<OperatorStanding>& s, const std::string& text)
{
    // An active operator of generation 7 gives "S7\n" and then the text. find() cuts at the first
    // newline, so the text may hold newlines of its own.
    std::string out = !s ? std::string("-") : (s->active ? "S" : "N") + std::to_string(s->generation);
    out += '\n';
    out += text;
    return out;
}

} // namespace

TrustedAnswers::TrustedAnswers(std::string url, std::size_t maxBytes, Timing timing)
    : m_url(std::move(url)), m_timing(timing), m_entries(maxBytes)
{
    // The pipe must exist before the thread starts, because run() polls its read end.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw hostfw::Error("server", std::string("pipe: ") + std::strerror(errno));
    m_thread = std::thread([this] { run(); });
}

TrustedAnswers::~TrustedAnswers()
{
    // The flag is set before the byte is written, so a thread woken by the byte already sees it.
    // The descriptors are closed only after the join, since the thread may be polling them until
    // then.
    m_stop = true;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

bool TrustedAnswers::trusted() const
{
    return nowNs() < m_trustedUntil.load(std::memory_order_acquire);
}

long long TrustedAnswers::stampLocked(const std::string& branch) const
{
    // A branch without notices counts as 0 and gets no map entry. The epoch fills the upper 32
    // bits: epoch 1 with branch count 3 gives 4294967299. The caller must hold m_mutex.
    const auto found = m_branchEpochs.find(branch);
    const std::uint32_t b = found == m_branchEpochs.end() ? 0 : found->second;
    return static_cast<long long>((static_cast<std::uint64_t>(m_epoch) << 32) | b);
}

std::optional<TrustedAnswers::Stamp> TrustedAnswers::stamp(const std::string& branch) const
{
    if (!trusted())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    return Stamp{stampLocked(branch)};
}

std::optional<TrustedAnswers::Answer> TrustedAnswers::find(const std::string& key,
                                                           const std::string& branch)
{
    if (!trusted())
        return std::nullopt;
    long long current = 0;
    {
        std::lock_guard lock(m_mutex);
        current = stampLocked(branch);
    }
    // m_mutex is already released here: the lookup needs only the copied stamp, and an entry
    // stored under another one does not match.
    const auto text = m_entries.find(key, current);
    if (!text)
        return std::nullopt;
    // Checked again: the session may have dropped while the entry was looked up.
    if (!trusted())
        return std::nullopt;
    // For "S7\n..." the newline is at 2, so substr(1, 1) yields "7". A leading '-' leaves the
    // standing empty.
    const std::size_t nl = text->find('\n');
    Answer a;
    if ((*text)[0] != '-')
        a.standing = OperatorStanding{(*text)[0] == 'S', std::stoll(text->substr(1, nl - 1))};
    a.text = std::make_shared<const std::string>(text->substr(nl + 1));
    return a;
}

void TrustedAnswers::store(const std::string& key, const std::string& branch, Stamp stamp,
                           const std::optional<OperatorStanding>& standing,
                           const std::string& text)
{
    {
        // Any notice since stamp() has changed the value, so an answer that may predate the change
        // is dropped.
        std::lock_guard lock(m_mutex);
        if (stampLocked(branch) != stamp.value)
            return;
    }
    // A notice after this check moves the stamp on: the entry is then never found.
    m_entries.store(key, stamp.value, withStanding(standing, text));
}

void TrustedAnswers::forgetAll()
{
    std::lock_guard lock(m_mutex);
    ++m_epoch;
}

void TrustedAnswers::heard(const std::string& payload)
{
    // Another server's heartbeat: no change of anything.
    if (payload.rfind(pingPrefix, 0) == 0)
        return;
    // Heartbeats have returned above and are not counted. An empty payload moves the epoch and so
    // every branch's stamp at once; any other moves its own branch's only.
    m_notices.fetch_add(1);
    std::lock_guard lock(m_mutex);
    if (payload.empty())
        ++m_epoch;
    else
        ++m_branchEpochs[payload];
}

void TrustedAnswers::run()
{
    // Sleeps between attempts, but the destructor's byte ends the sleep early.
    const auto pause = [this](std::chrono::milliseconds ms) {
        pollfd fd{m_wake[0], POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(ms.count()));
    };
    while (!m_stop) {
        std::unique_ptr<hostfw::db::ChangeListener> listener;
        try {
            listener = std::make_unique<hostfw::db::ChangeListener>(m_url, "cmp_avisos");
            m_pid = listener->backendPid();
            m_sessions.fetch_add(1);
            // Whatever was heard before may have missed notices while no session listened.
            forgetAll();
            // The first heartbeat is due at once, as nothing is trusted until one has come back.
            auto nextBeat = std::chrono::steady_clock::now();
            std::uint64_t beats = 0;
            while (!m_stop) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextBeat) {
                    // Taken before the ping, so the window runs from sending: a ping answered
                    // after 300 ms with trustFor at 1000 ms leaves 700 ms of trust.
                    const std::int64_t sent = nowNs();
                    const std::string mine = pingPrefix + std::to_string(listener->backendPid())
                                             + "-" + std::to_string(++beats);
                    // Notices that arrive along with the ping are applied before the deadline is
                    // extended below.
                    for (const std::string& p :
                         listener->ping(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            m_timing.trustFor),
                                        mine))
                        heard(p);
                    const std::int64_t until =
                        sent
                        + std::chrono::duration_cast<std::chrono::nanoseconds>(m_timing.trustFor)
                              .count();
                    m_trustedUntil.store(until, std::memory_order_release);
                    nextBeat = std::chrono::steady_clock::now() + m_timing.heartbeat;
                    continue;
                }
                // The cast drops fractions of a millisecond. The added one keeps a remainder of
                // 0.4 ms from becoming a wait of zero and a busy loop.
                for (const std::string& p : listener->wait(
                         std::chrono::duration_cast<std::chrono::milliseconds>(nextBeat - now)
                             + std::chrono::milliseconds(1),
                         m_wake[0]))
                    heard(p);
            }
        } catch (const std::exception&) {
            // Lost or never opened: nothing trusted until a new session listens.
        }
        // Reached after a failure and after a normal stop. Trust is withdrawn first, then the
        // epoch moves, so entries of the old session stay unreachable when a new one begins.
        m_trustedUntil.store(0, std::memory_order_release);
        forgetAll();
        m_pid = 0;
        listener.reset();
        if (!m_stop)
            pause(m_timing.retry);
    }
    m_trustedUntil.store(0, std::memory_order_release);
}

} // namespace cmpserver::Internal
