#pragma once

// The worker thread's work: looks for pending steps and relayed step ids,
// in one unbounded first-in first-out queue with many senders and the one
// worker as receiver. The worker also times its own looks through it: a
// receive may hand out a look once the time for one has come.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace tarvo::agent {

struct Job {
    // Ask the service for its list of pending steps.
    struct Sync {
        bool operator==(Sync const&) const = default;
    };
    // One step id, exactly as the web app relayed it.
    struct Relay {
        std::string id;
        bool operator==(Relay const&) const = default;
    };

    std::variant<Sync, Relay> kind;

    bool operator==(Job const&) const = default;
};

class JobQueue {
public:
    using Time = std::chrono::steady_clock::time_point;

    // The queue is closed: nothing more is handed out.
    struct Closed {
        bool operator==(Closed const&) const = default;
    };
    // `wake` ended the wait without a job: the receiver's time for its next
    // look may have changed.
    struct Woken {
        bool operator==(Woken const&) const = default;
    };
    using Received = std::variant<Job, Woken, Closed>;

    // False once the queue is closed: the job is dropped.
    bool send(Job job);
    // Waits for the next job. With `look_at`, a look for pending steps
    // (`Job::Sync`) is handed out once that time has come and no other job
    // waits. Coming back for one says that the receiver is done with the job
    // before.
    Received receive(std::optional<Time> look_at = std::nullopt);
    // Ends the receiver's wait, or its next one when it is not waiting, so
    // that a wake that comes while it is busy is not missed: with `Woken`
    // unless a job ends that wait first.
    void wake();
    // Drops the jobs that wait: none of them is handed out any more.
    void close();
    // Whether the receiver holds no job: it waits for one, or came back for
    // one after the close, or never took any.
    bool idle() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Job> m_jobs;
    bool m_woken { false };
    bool m_closed { false };
    bool m_in_hand { false };
};

}
