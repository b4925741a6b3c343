/*
 * Holds the service's shared state behind one mutex: devices by token, one-time sign-in codes that
 * turn into devices, steps as JSON objects in order of arrival, and a single review verdict. Each
 * locking method holds the lock for its whole body, so requests on different threads see each
 * change whole. Steps are found by a linear search on their "id" field. A step's "status" moves
 * from "pending" to "reviewing" through claim, and to any string through set_status. device, step,
 * pending_steps and verdict return copies.
 */
#include "service/service.h"

namespace tarvo::service {

void DeviceStore::add_device(std::string token, Device device)
{
    std::lock_guard lock(m_mutex);
    // Adding a token again replaces its device.
    m_devices.insert_or_assign(std::move(token), std::move(device));
}

std::optional<Device> DeviceStore::device(std::string const& token) const
{
    std::lock_guard lock(m_mutex);
    if (auto const it = m_devices.find(token); it != m_devices.end())
        return it->second;
    return std::nullopt;
}

void DeviceStore::remove_device(std::string const& token)
{
    std::lock_guard lock(m_mutex);
    m_devices.erase(token);
}

void DeviceStore::add_sign_in_code(std::string code, std::string token, Device device)
{
    std::lock_guard lock(m_mutex);
    // A code added again replaces the token and device it will hand out.
    m_codes.insert_or_assign(std::move(code), std::make_pair(std::move(token), std::move(device)));
}

std::optional<std::string> DeviceStore::redeem_sign_in_code(std::string const& code)
{
    std::lock_guard lock(m_mutex);
    auto const it = m_codes.find(code);
    if (it == m_codes.end())
        return std::nullopt;
    // The pair is moved out before erase, since erase destroys the element.
    auto [token, device] = std::move(it->second);
    m_codes.erase(it);
    // If the token already names a device, the redeemed one replaces it.
    m_devices.insert_or_assign(token, std::move(device));
    return token;
}

// Takes no lock; every caller holds m_mutex. The pointer it returns is valid only while that lock
// is held and m_steps does not grow. A step without "id" matches only an empty id.
nlohmann::json* DeviceStore::find_step(std::string const& id)
{
    for (auto& known : m_steps) {
        if (known.value("id", "") == id)
            return &known;
    }
    return nullptr;
}

void DeviceStore::put_step(nlohmann::json step)
{
    std::lock_guard lock(m_mutex);
    // A step with a known id is replaced whole in its place in the order; a new id is appended.
    if (auto* known = find_step(step.value("id", "")))
        *known = std::move(step);
    else
        m_steps.push_back(std::move(step));
}

std::optional<nlohmann::json> DeviceStore::step(std::string const& id) const
{
    std::lock_guard lock(m_mutex);
    // The const_cast lets this const read reuse find_step, which changes nothing.
    if (auto const* known = const_cast<DeviceStore*>(this)->find_step(id))
        return *known;
    return std::nullopt;
}

std::vector<nlohmann::json> DeviceStore::pending_steps() const
{
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> pending;
    for (auto const& known : m_steps) {
        // A step without a "status" field is not pending.
        if (known.value("status", "") == "pending")
            pending.push_back(known);
    }
    return pending;
}

bool DeviceStore::set_status(std::string const& id, std::string const& status)
{
    std::lock_guard lock(m_mutex);
    auto* known = find_step(id);
    if (known)
        (*known)["status"] = status;
    return known != nullptr;
}

DeviceStore::Claim DeviceStore::claim(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    auto* known = find_step(id);
    if (!known)
        return Claim::Unknown;
    // A second claim of the same step gets NotPending, since the first set its status to
    // "reviewing".
    if (known->value("status", "") != "pending")
        return Claim::NotPending;
    (*known)["status"] = "reviewing";
    return Claim::Taken;
}

void DeviceStore::set_verdict(std::string decision, std::string reason)
{
    std::lock_guard lock(m_mutex);
    m_verdict = { { "decision", std::move(decision) }, { "reason", std::move(reason) } };
}

nlohmann::json DeviceStore::verdict() const
{
    std::lock_guard lock(m_mutex);
    return m_verdict;
}

}
