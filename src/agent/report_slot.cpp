#include "agent/report_slot.h"

namespace tarvo::agent {

void ReportSlot::take(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    m_id = id;
    m_claimed = false;
    m_sender = Sender::None;
}

void ReportSlot::claimed(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    if (m_id == id)
        m_claimed = true;
}

bool ReportSlot::begin_report(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    if (m_id != id || !m_claimed || m_sender == Sender::Quit)
        return false;
    m_sender = Sender::Worker;
    return true;
}

void ReportSlot::release(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    // A step the quit took over stays its own until the program ends.
    if (m_id == id && m_sender != Sender::Quit) {
        m_id.reset();
        m_claimed = false;
        m_sender = Sender::None;
    }
}

std::optional<std::string> ReportSlot::take_over()
{
    std::lock_guard lock(m_mutex);
    if (!m_id || !m_claimed || m_sender != Sender::None)
        return std::nullopt;
    m_sender = Sender::Quit;
    return m_id;
}

}
