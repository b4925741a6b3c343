#include "service/service.h"

#include <chrono>
#include <stdexcept>

namespace tarvo::service {

std::string RecordedRequest::header(std::string const& name) const
{
    for (auto const& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

StandInService::StandInService()
{
    m_server.set_logger([this](httplib::Request const& request, httplib::Response const&) { record(request); });
}

StandInService::~StandInService()
{
    stop();
}

int StandInService::start(int port)
{
    if (port == 0)
        m_port = m_server.bind_to_any_port("127.0.0.1");
    else if (m_server.bind_to_port("127.0.0.1", port))
        m_port = port;
    else
        m_port = -1;
    if (m_port <= 0)
        throw std::runtime_error("the stand-in service could not listen");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // The socket already listens (bind_to_port), so early connections queue.
    return m_port;
}

void StandInService::stop()
{
    if (!m_thread.joinable())
        return;
    m_server.stop();
    m_thread.join();
}

std::string StandInService::base_url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void StandInService::record(httplib::Request const& request)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.target;
    for (auto const& [key, value] : request.headers)
        recorded.headers.emplace(key, value);
    recorded.body = request.body;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(recorded));
    }
    m_arrived.notify_all();
}

std::vector<RecordedRequest> StandInService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<RecordedRequest> StandInService::wait_for(
    std::function<bool(RecordedRequest const&)> match, int timeout_ms) const
{
    std::unique_lock lock(m_mutex);
    std::optional<RecordedRequest> found;
    m_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (auto const& request : m_requests) {
            if (match(request)) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

void StandInService::queue_page_action(std::string action)
{
    std::lock_guard lock(m_mutex);
    m_page_actions.push_back(std::move(action));
}

std::string StandInService::take_page_action()
{
    std::lock_guard lock(m_mutex);
    if (m_page_actions.empty())
        return {};
    std::string action = std::move(m_page_actions.front());
    m_page_actions.erase(m_page_actions.begin());
    return action;
}

void StandInService::add_page_report(std::string report)
{
    {
        std::lock_guard lock(m_mutex);
        m_page_reports.push_back(std::move(report));
    }
    m_arrived.notify_all();
}

std::vector<std::string> StandInService::page_reports() const
{
    std::lock_guard lock(m_mutex);
    return m_page_reports;
}

std::optional<std::string> StandInService::wait_for_page_report(std::string const& what, int timeout_ms) const
{
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    std::string const prefix = "{\"what\":\"" + what + "\"";
    m_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (auto const& report : m_page_reports) {
            if (report.rfind(prefix, 0) == 0) {
                found = report;
                return true;
            }
        }
        return false;
    });
    return found;
}

void StandInService::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

}
