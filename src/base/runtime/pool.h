#pragma once

// The pool for blocking work: a bounded set of worker threads that take jobs
// from one queue in the order they came. Threads start only when a job finds
// none idle and live until the pool ends. A job that throws ends its task as a
// failure that describes the exception; nothing escapes into the worker.
//
// Shut-down (the shared pool's happens at process exit): jobs still queued are
// not started and their tasks fail with SHUT_DOWN; running jobs get a short
// grace to end and are joined; a job still running after it (stuck on a
// dialog, a lock or a main loop that has stopped) is left to the end of the
// process instead of holding the exit up.

#include "base/runtime/task.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace tarvo::runtime {

// The failure of a task whose job the pool dropped because it was ending.
inline constexpr char const* SHUT_DOWN = "The task was not run: the program is ending.";

namespace detail {

    // A job of any callable type, moved in once and run once; unlike
    // std::function it takes callables that cannot be copied. `drop` is what
    // the pool does instead when it ends before the job started.
    class Job {
    public:
        Job() = default;
        template<typename F>
        Job(F callable, std::function<void()> drop)
            : m_body(std::make_unique<Body<F>>(std::move(callable)))
            , m_drop(std::move(drop))
        {
        }

        explicit operator bool() const { return m_body != nullptr; }
        void run() { m_body->run(); }
        void drop()
        {
            if (m_drop)
                m_drop();
        }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void run() = 0;
        };
        template<typename F> struct Body final : Base {
            explicit Body(F f)
                : callable(std::move(f))
            {
            }
            void run() override { callable(); }
            F callable;
        };

        std::unique_ptr<Base> m_body;
        std::function<void()> m_drop;
    };

    template<typename T, typename F> TaskResult<T> run_catching(F& job)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                return TaskResult<T> {};
            } else {
                return TaskResult<T>(job());
            }
        } catch (...) {
            return TaskResult<T>(Failure { describe_failure(std::current_exception()) });
        }
    }

}

class Pool {
public:
    static constexpr std::chrono::milliseconds DEFAULT_SHUTDOWN_GRACE { 2000 };

    explicit Pool(std::size_t max_threads, std::chrono::milliseconds shutdown_grace = DEFAULT_SHUTDOWN_GRACE);
    ~Pool();

    Pool(Pool const&) = delete;
    Pool& operator=(Pool const&) = delete;

    // Queues `job` and returns its task, which ends with the job's return
    // value or with the failure of an exception it threw.
    template<typename F> auto spawn(F job) -> Task<std::invoke_result_t<F&>>
    {
        using T = std::invoke_result_t<F&>;
        Promise<T> promise;
        auto task = promise.task();
        post(detail::Job([promise, job = std::move(job)]() mutable { promise.finish(detail::run_catching<T>(job)); },
            [promise] { promise.finish(Failure { SHUT_DOWN }); }));
        return task;
    }

    std::size_t max_threads() const;
    // How many worker threads have been started so far.
    std::size_t started_threads() const;

    // The process's pool for blocking work, made at its first use.
    static Pool& shared();

private:
    struct Shared;

    void post(detail::Job job);
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::chrono::milliseconds m_shutdown_grace;
};

// Runs `job` on the process's pool for blocking work.
template<typename F> auto spawn_blocking(F job) { return Pool::shared().spawn(std::move(job)); }

}
