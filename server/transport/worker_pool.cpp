/*
 * Hands tasks from callers to worker threads through one queue guarded by m_mutex. tryPost adds at
 * the back and wakes one thread; run takes from the front and executes the task outside the lock,
 * so posting goes on meanwhile.
 */
#include "server/transport/worker_pool.h"

#include "server/transport/thread_name.h"

#include <algorithm>

namespace cmpserver::Internal {

WorkerPool::WorkerPool(int threads, std::size_t queueLimit, const char* name)
    : m_limit(queueLimit)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this, name] {
            nameThisThread(name);
            run();
        });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::tryPost(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_limit)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_ready.notify_one();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a worker between testing its wait condition and going to sleep
        // cannot miss the notification.
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& t : m_threads)
        if (t.joinable())
            t.join();
}

std::size_t WorkerPool::queued()
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Empty after the wait means stopping. While tasks remain, a stopping pool still runs
            // them before its threads return.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy.fetch_add(1, std::memory_order_relaxed);
        }
        task();
        m_busy.fetch_sub(1, std::memory_order_relaxed);
    }
}

} // namespace cmpserver::Internal
