#pragma once

// The update service of the README's run command: an HTTPS server on
// loopback that answers every update check with 204 No Content, "there is no
// update", so that a run against the stand-in shows no failed check.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace tarvo::service {

class NoUpdateService {
public:
    // Fails (is_error) when the certificate or key cannot be loaded or the
    // port cannot be bound.
    NoUpdateService(std::string const& certificate, std::string const& key, int port);
    ~NoUpdateService();
    NoUpdateService(NoUpdateService const&) = delete;
    NoUpdateService& operator=(NoUpdateService const&) = delete;

    bool is_error() const { return m_port <= 0; }
    // "https://127.0.0.1:<port>"
    std::string base_url() const;

private:
    httplib::SSLServer m_server;
    int m_port { 0 };
    std::thread m_thread;
};

}
