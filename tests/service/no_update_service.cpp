#include "service/no_update_service.h"

#include <chrono>

namespace tarvo::service {

NoUpdateService::NoUpdateService(std::string const& certificate, std::string const& key, int port)
    : m_server(certificate.c_str(), key.c_str())
{
    if (!m_server.is_valid() || !m_server.bind_to_port("127.0.0.1", port))
        return;
    m_port = port;
    m_server.Get("/api/updates/.*", [](httplib::Request const&, httplib::Response& response) { response.status = 204; });
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the join would
    // wait for ever.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

NoUpdateService::~NoUpdateService()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string NoUpdateService::base_url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

}
