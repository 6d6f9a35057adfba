#pragma once

#include "server/rules/answer_cache.h"
#include "server/rules/operator_standing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace cmpserver::Internal {

// Calendar answers given without a round trip while a LISTEN on the database's notices of
// changes stands (channel "cmp_avisos", sent by the schema's triggers). An entry is an
// operator's checked answer (with the operator's standing as read with it), kept under a
// stamp taken before the read: any notice for its branch, any notice of rights (empty
// payload), a change committed by this server, and every loss of the listening session move
// the stamp on, so the entry answers nobody any more. The session is proved alive by a notice
// of its own sent and heard back every heartbeat (so a LISTEN lost on the way, as behind a
// pooler, is found); past `trustFor` without one, or once it drops, nothing is trusted
// until a new session listens (the calls then take the checked path). Thread-safe.
class TrustedAnswers {
public:
    struct Timing {
        std::chrono::milliseconds heartbeat{200};
        std::chrono::milliseconds trustFor{1000}; // after the last heartbeat sent and answered
        std::chrono::milliseconds retry{500};     // between attempts to listen again
    };
    // Starts the listening thread; maxBytes bounds the entries as AnswerCache does.
    TrustedAnswers(std::string url, std::size_t maxBytes, Timing timing);
    TrustedAnswers(std::string url, std::size_t maxBytes)
        : TrustedAnswers(std::move(url), maxBytes, Timing{})
    {
    }
    ~TrustedAnswers();
    TrustedAnswers(const TrustedAnswers&) = delete;
    TrustedAnswers& operator=(const TrustedAnswers&) = delete;

    // Taken before the statement whose answer may be kept; nullopt while nothing is trusted.
    struct Stamp {
        long long value = 0;
    };
    std::optional<Stamp> stamp(const std::string& branch) const;

    struct Answer {
        std::optional<OperatorStanding> standing;
        std::shared_ptr<const std::string> text;
    };
    // key: the operator and the call's normalised arguments, branch among them.
    std::optional<Answer> find(const std::string& key, const std::string& branch);
    // Kept only when no notice came for the branch since the stamp was taken.
    void store(const std::string& key, const std::string& branch, Stamp stamp,
               const std::optional<OperatorStanding>& standing, const std::string& text);
    // A change of this server committed: what it read before may be stale now.
    void forgetAll();

    // Whether the listening session stands (and has been proved within trustFor).
    bool trusted() const;
    // Notices heard and sessions opened since the start; the listening session's server
    // process (0 while there is none). For tests and metrics.
    std::uint64_t notices() const { return m_notices.load(); }
    std::uint64_t sessions() const { return m_sessions.load(); }
    int listenerPid() const { return m_pid.load(); }

private:
    void run();
    void heard(const std::string& payload);
    long long stampLocked(const std::string& branch) const;

    const std::string m_url;
    const Timing m_timing;
    AnswerCache m_entries;
    mutable std::mutex m_mutex;
    std::uint32_t m_epoch = 1; // moved on by a notice of rights, a lost session, a change here
    std::unordered_map<std::string, std::uint32_t> m_branchEpochs;
    std::atomic<std::int64_t> m_trustedUntil{0}; // steady clock, ns
    std::atomic<std::uint64_t> m_notices{0};
    std::atomic<std::uint64_t> m_sessions{0};
    std::atomic<int> m_pid{0};
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace cmpserver::Internal
