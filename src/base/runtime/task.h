#pragma once

// A task: work that ends later, on some other thread, with a value or a
// failure. `Task` is the handle that waits for the end or hears of it;
// `Promise` is the end that finishes it. Both are cheap to copy and share one
// state, so a task may be waited for from several threads at once.
//
// Waiting blocks the calling thread: only plain threads wait. The main thread
// never does; it asks to be called back instead (`on_done`).

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvo::runtime {

// Why a task ended without its value, described in a sentence.
struct Failure {
    std::string description;

    bool operator==(Failure const&) const = default;
};

template<typename T> using TaskResult = Result<T, Failure>;

// The failure of a task whose last promise went without finishing it.
inline constexpr char const* UNANSWERED = "The task ended without an answer.";

// The description of a failure that work ended with instead of its value:
// the exception's own text where it has one.
std::string describe_failure(std::exception_ptr failure);

namespace detail {

    // A completion callback that throws has nobody to tell: the failure is
    // traced and the other callbacks still run.
    void trace_callback_failure(std::exception_ptr failure);

    template<typename T> class TaskState {
    public:
        using Callback = std::function<void(TaskResult<T>)>;

        // The first finish wins; later ones change nothing and say so.
        bool finish(TaskResult<T> result)
        {
            std::vector<Callback> callbacks;
            {
                std::lock_guard lock(m_mutex);
                if (m_result)
                    return false;
                m_result.emplace(std::move(result));
                callbacks.swap(m_callbacks);
            }
            m_done.notify_all();
            // The result never changes once set, so it is read without the lock.
            for (auto& callback : callbacks)
                call(callback);
            return true;
        }

        bool is_done() const
        {
            std::lock_guard lock(m_mutex);
            return m_result.has_value();
        }

        TaskResult<T> wait() const
        {
            std::unique_lock lock(m_mutex);
            m_done.wait(lock, [this] { return m_result.has_value(); });
            return *m_result;
        }

        template<typename Rep, typename Period>
        std::optional<TaskResult<T>> wait_for(std::chrono::duration<Rep, Period> timeout) const
        {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, timeout, [this] { return m_result.has_value(); }))
                return std::nullopt;
            return *m_result;
        }

        void on_done(Callback callback)
        {
            {
                std::lock_guard lock(m_mutex);
                if (!m_result) {
                    m_callbacks.push_back(std::move(callback));
                    return;
                }
            }
            call(callback);
        }

    private:
        void call(Callback& callback) const
        {
            try {
                callback(*m_result);
            } catch (...) {
                trace_callback_failure(std::current_exception());
            }
        }

        mutable std::mutex m_mutex;
        mutable std::condition_variable m_done;
        std::optional<TaskResult<T>> m_result;
        std::vector<Callback> m_callbacks;
    };

}

template<typename T> class Promise;

template<typename T> class Task {
public:
    using ValueType = T;

    // A task that has already ended.
    static Task finished(TaskResult<T> result)
    {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->finish(std::move(result));
        return Task(std::move(state));
    }

    bool is_done() const { return m_state->is_done(); }

    // Blocks until the task ends. Not for the main thread, and not for a job
    // of the pool whose work it waits for: a full pool would never get to it.
    TaskResult<T> wait() const { return m_state->wait(); }

    // As `wait`, but gives up after `timeout`: nothing when the task has not
    // ended by then. The task goes on either way.
    template<typename Rep, typename Period>
    std::optional<TaskResult<T>> wait_for(std::chrono::duration<Rep, Period> timeout) const
    {
        return m_state->wait_for(timeout);
    }

    // Calls `callback` once with the result: on the thread that ends the task,
    // or at once on this thread when it has already ended. Keep it short; it
    // runs before that thread takes up other work.
    void on_done(std::function<void(TaskResult<T>)> callback) const { m_state->on_done(std::move(callback)); }

private:
    friend class Promise<T>;

    explicit Task(std::shared_ptr<detail::TaskState<T>> state)
        : m_state(std::move(state))
    {
    }

    std::shared_ptr<detail::TaskState<T>> m_state;
};

// The finishing end of a task. Copies share it; when the last copy goes
// without having finished the task, the task fails with UNANSWERED, so that
// nobody waits for an answer that cannot come.
template<typename T> class Promise {
public:
    Promise()
        : m_keeper(std::make_shared<Keeper>())
    {
    }

    Task<T> task() const { return Task<T>(m_keeper->state); }

    // Ends the task; false when it had already ended, which changes nothing.
    bool finish(TaskResult<T> result) const { return m_keeper->state->finish(std::move(result)); }

private:
    struct Keeper {
        std::shared_ptr<detail::TaskState<T>> state { std::make_shared<detail::TaskState<T>>() };

        Keeper() = default;
        Keeper(Keeper const&) = delete;
        Keeper& operator=(Keeper const&) = delete;
        ~Keeper() { state->finish(Failure { UNANSWERED }); }
    };

    std::shared_ptr<Keeper> m_keeper;
};

}
