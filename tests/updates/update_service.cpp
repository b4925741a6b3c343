#include "updates/update_service.h"

#include <cstdlib>

namespace tarvo::testing {

UpdateService::UpdateService(std::string check_path)
    : m_check_path(std::move(check_path))
{
    // Every GET lands here; the package path is tested first, so downloads are never counted as
    // checks.
    m_stand_in.server().Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        if (request.path == "/package.tar.gz") {
            ++m_downloads;
            m_last_download_accept = request.get_header_value("Accept");
            response.status = m_package_status;
            response.set_content(m_package, "application/octet-stream");
            return;
        }
        // Any other path counts as a check and is recorded, even one that then gets 404, so a test
        // can see a wrong path that was asked for.
        ++m_checks;
        m_last_check = request.path;
        // Query parameters are rebuilt onto the recorded target as "?name=value&..."; a single
        // build=11 gives the path followed by "?build=11".
        if (!request.params.empty()) {
            std::string query;
            for (auto const& [name, value] : request.params)
                query += (query.empty() ? "?" : "&") + name + "=" + value;
            m_last_check += query;
        }
        m_last_accept = request.get_header_value("Accept");
        if (request.path != m_check_path) {
            response.status = 404;
            return;
        }
        response.status = m_status;
        // A 204 answer carries no body.
        if (m_status != 204)
            response.set_content(m_body, "application/json");
    });
    m_stand_in.start();
}

void UpdateService::answer(int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
}

nlohmann::json UpdateService::manifest(std::string const& version, std::string const& url, std::string const& signature)
{
    return {
        { "version", version },
        { "notes", "Better." },
        { "pub_date", "2026-12-01T10:00:00Z" },
        { "platforms", { { "linux-x86_64", { { "url", url }, { "signature", signature } } } } },
    };
}

void UpdateService::serve_package(std::string bytes, int status)
{
    std::lock_guard lock(m_mutex);
    m_package = std::move(bytes);
    m_package_status = status;
}

std::string UpdateService::last_check() const
{
    std::lock_guard lock(m_mutex);
    return m_last_check;
}

std::string UpdateService::last_accept() const
{
    std::lock_guard lock(m_mutex);
    return m_last_accept;
}

std::string UpdateService::last_download_accept() const
{
    std::lock_guard lock(m_mutex);
    return m_last_download_accept;
}

TrustStandIns::TrustStandIns() { setenv("SSL_CERT_FILE", HttpsStandIn::ca_file().c_str(), 1); }
TrustStandIns::~TrustStandIns() { unsetenv("SSL_CERT_FILE"); }

}
