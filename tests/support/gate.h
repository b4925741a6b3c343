#pragma once

// Holds threads at `pass` until the test opens it: a job or handler that
// must not finish before the test has looked at what runs meanwhile.

#include <condition_variable>
#include <mutex>

namespace tarvo::testing {

class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open { false };
};

}
