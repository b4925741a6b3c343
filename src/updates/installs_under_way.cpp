/*
 * Counts running installs under one mutex. Each Held raises the count while it lives and, when
 * destroyed, lowers it and wakes wait_for_end, which returns once the count is zero or the bound
 * runs out.
 */
#include "updates/installs_under_way.h"

namespace tarvo::updates {

InstallsUnderWay::Held::Held(InstallsUnderWay& installs)
    : m_installs(installs)
{
    std::lock_guard lock(m_installs.m_lock);
    ++m_installs.m_running;
}

InstallsUnderWay::Held::~Held()
{
    {
        std::lock_guard lock(m_installs.m_lock);
        --m_installs.m_running;
    }
    // The notification is sent after the lock is released, so a woken waiter can take the lock at
    // once.
    m_installs.m_ended.notify_all();
}

bool InstallsUnderWay::wait_for_end(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_lock);
    return m_ended.wait_for(lock, bound, [this] { return m_running == 0; });
}

}
