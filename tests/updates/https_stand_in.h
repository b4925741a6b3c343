#pragma once

// An HTTPS server on loopback for the updater's tests, with a certificate
// from a throwaway certificate authority made by the openssl tool. Point
// SSL_CERT_FILE at ca_file() for the program to trust it.

#include "support/temp_dir.h"

#include <httplib.h>
#include <memory>
#include <string>
#include <thread>

namespace tarvo::testing {

class HttpsStandIn {
public:
    HttpsStandIn();
    ~HttpsStandIn();

    // Add the routes here before start().
    httplib::Server& server() { return *m_server; }
    void start();

    // "https://127.0.0.1:<port>"
    std::string const& base() const { return m_base; }
    // The certificate authority that signed the server's certificate, shared
    // by every stand-in of the test program.
    static std::string const& ca_file();
    // A certificate authority made in `folder` that signed no stand-in's
    // certificate: trusting it alone, the program trusts no stand-in.
    static std::string other_authority(TempDir const& folder);

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port { 0 };
    std::string m_base;
};

}
