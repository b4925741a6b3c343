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

std::optional<Job> JobQueue::receive()
{
    std::unique_lock lock(m_mutex);
    m_in_hand = false;
    m_arrived.wait(lock, [this] { return m_closed || !m_jobs.empty(); });
    if (m_closed)
        return std::nullopt;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_in_hand = true;
    return job;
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
