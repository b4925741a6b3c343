#pragma once

// The worker thread's work: looks for pending steps and relayed step ids,
// in one unbounded first-in first-out queue with many senders and the one
// worker as receiver.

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
    // False once the queue is closed: the job is dropped.
    bool send(Job job);
    // Waits for the next job; none once the queue is closed. Coming back for
    // one says that the receiver is done with the job before.
    std::optional<Job> receive();
    // Drops the jobs that wait: none of them is handed out any more.
    void close();
    // Whether the receiver holds no job: it waits for one, or came back for
    // one after the close, or never took any.
    bool idle() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Job> m_jobs;
    bool m_closed { false };
    bool m_in_hand { false };
};

}
