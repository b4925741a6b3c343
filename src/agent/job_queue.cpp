#include "agent/job_queue.h"

namespace tarvo::agent {

bool JobQueue::send(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_arrived.notify_one();
    return true;
}

JobQueue::Received JobQueue::receive(std::optional<Time> look_at)
{
    std::unique_lock lock(m_mutex);
    m_in_hand = false;
    auto const ready = [this] { return m_closed || m_woken || !m_jobs.empty(); };
    bool look_due = false;
    if (look_at)
        look_due = !m_arrived.wait_until(lock, *look_at, ready);
    else
        m_arrived.wait(lock, ready);
    // Whatever ends the wait serves a wake too: the receiver looks again at
    // its time for the next look before it waits again.
    m_woken = false;
    if (m_closed)
        return Closed {};
    if (!m_jobs.empty()) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_in_hand = true;
        return job;
    }
    if (look_due) {
        m_in_hand = true;
        return Job { Job::Sync {} };
    }
    return Woken {};
}

void JobQueue::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_arrived.notify_one();
}

void JobQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_jobs.clear();
    }
    m_arrived.notify_all();
}

bool JobQueue::idle() const
{
    std::lock_guard lock(m_mutex);
    return !m_in_hand;
}

}
