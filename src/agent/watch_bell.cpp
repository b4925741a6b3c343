/*
 * A mutex guards two flags behind one condition variable: ring sets one that the next wait clears,
 * and close sets one that never clears.
 */
#include "agent/watch_bell.h"

namespace tarvo::agent {

void WatchBell::ring()
{
    {
        std::lock_guard lock(m_mutex);
        m_ringing = true;
    }
    m_rung.notify_all();
}

void WatchBell::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_rung.notify_all();
}

bool WatchBell::wait()
{
    std::unique_lock lock(m_mutex);
    m_rung.wait(lock, [this] { return m_ringing || m_closed; });
    m_ringing = false;
    return !m_closed;
}

}
