#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmpserver::Internal {

// A fixed number of threads running the tasks of a bounded queue in order of arrival: the
// database work of the requests, off the I/O threads. A full queue refuses at once rather
// than making the caller wait. Thread-safe; the destructor finishes what was queued.
class WorkerPool {
public:
    // `name` names the threads (at most 15 characters), as `top -H` and a debugger show them.
    WorkerPool(int threads, std::size_t queueLimit, const char* name);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task; false (and the task dropped) when the queue is full or stopping.
    bool tryPost(std::function<void()> task);
    // Runs what is queued and running to its end, then ends the threads. Idempotent.
    void stop();

    // For the metrics: tasks waiting, threads running one, threads in all, the queue's bound.
    std::size_t queued();
    int busy() const { return m_busy.load(std::memory_order_relaxed); }
    int threads() const { return static_cast<int>(m_threads.size()); }
    std::size_t limit() const { return m_limit; }

private:
    void run();

    std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::atomic<int> m_busy{0};
    std::vector<std::thread> m_threads;
};

} // namespace cmpserver::Internal
