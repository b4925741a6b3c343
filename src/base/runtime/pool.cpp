#include "base/runtime/pool.h"

#include "base/log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvo::runtime {

namespace {

    // Threads start only when a job finds none idle, so this is a ceiling,
    // not a cost: a sign-in holds its thread for up to five minutes and later
    // sign-ins wait on its lock holding theirs, and a folder picker or an
    // update check must still find a thread meanwhile.
    constexpr std::size_t SHARED_POOL_THREADS = 16;

}

struct Pool::Shared {
    explicit Shared(std::size_t max)
        : max_threads(max)
    {
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<detail::Job> queue;
    std::vector<std::thread> threads;
    std::size_t const max_threads;
    std::size_t idle { 0 };
    // Workers that have not yet left their loop.
    std::size_t live { 0 };
    bool stopping { false };
};

Pool::Pool(std::size_t max_threads, std::chrono::milliseconds shutdown_grace)
    : m_shared(std::make_shared<Shared>(std::max<std::size_t>(max_threads, 1)))
    , m_shutdown_grace(shutdown_grace)
{
}

Pool::~Pool()
{
    auto& shared = *m_shared;
    std::deque<detail::Job> dropped;
    {
        std::lock_guard lock(shared.mutex);
        shared.stopping = true;
        dropped.swap(shared.queue);
    }
    shared.wake.notify_all();
    // Outside the lock: dropping fails the tasks, whose callbacks may run here.
    for (auto& job : dropped)
        job.drop();
    dropped.clear();

    std::unique_lock lock(shared.mutex);
    auto const self = std::this_thread::get_id();
    // A job that ends the process runs this on a worker, which cannot wait
    // for itself.
    bool const on_worker = std::any_of(
        shared.threads.begin(), shared.threads.end(), [self](auto const& thread) { return thread.get_id() == self; });
    std::size_t const own = on_worker ? 1 : 0;
    bool const all_ended = shared.ended.wait_for(lock, m_shutdown_grace, [&] { return shared.live <= own; });
    std::vector<std::thread> threads;
    threads.swap(shared.threads);
    lock.unlock();

    // A worker still in a job keeps the shared state alive through its own
    // reference and leaves its loop when the job ends, if the process lasts.
    for (auto& thread : threads) {
        if (all_ended && thread.get_id() != self)
            thread.join();
        else
            thread.detach();
    }
}

std::size_t Pool::max_threads() const { return m_shared->max_threads; }

std::size_t Pool::started_threads() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->threads.size();
}

Pool& Pool::shared()
{
    static Pool pool(SHARED_POOL_THREADS);
    return pool;
}

void Pool::post(detail::Job job)
{
    auto& shared = *m_shared;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.stopping) {
            shared.queue.push_back(std::move(job));
            if (shared.queue.size() > shared.idle && shared.threads.size() < shared.max_threads) {
                try {
                    shared.threads.emplace_back(&Pool::work, m_shared);
                } catch (std::system_error const& error) {
                    report("[tasks] a worker thread could not be started: {}", error.what());
                    std::abort();
                }
                ++shared.live;
            }
            shared.wake.notify_one();
            return;
        }
    }
    job.drop();
}

void Pool::work(std::shared_ptr<Shared> state)
{
    auto& shared = *state;
    std::unique_lock lock(shared.mutex);
    while (!shared.stopping) {
        if (shared.queue.empty()) {
            ++shared.idle;
            shared.wake.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
            --shared.idle;
            continue;
        }
        {
            auto job = std::move(shared.queue.front());
            shared.queue.pop_front();
            lock.unlock();
            try {
                job.run();
            } catch (...) {
                // Jobs of `spawn` catch their own; this keeps any other one
                // from ending the process through the thread.
                log("a pool job failed: {}", describe_failure(std::current_exception()));
            }
            // The job's captures go before the lock is taken again.
        }
        lock.lock();
    }
    --shared.live;
    shared.ended.notify_all();
}

}
