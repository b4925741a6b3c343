#pragma once

// What the watcher thread sleeps on while there is nothing to watch (signed
// out, or nobody cared for 20 minutes), so that an idle program does not
// wake every 2 seconds for nothing. A ring is kept until the watcher next
// waits, so one that comes just before the wait is not missed.

#include <condition_variable>
#include <mutex>

namespace tarvo::agent {

class WatchBell {
public:
    // Something to watch may have come: a token, or a new deadline.
    void ring();
    // Wakes the watcher for good: the agent is going away.
    void close();
    // Waits for a ring since the last wait; false once closed.
    bool wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_rung;
    bool m_ringing { false };
    bool m_closed { false };
};

}
