#pragma once

// A stand-in update service over HTTPS: answers the check of this program's
// endpoint with what the test sets and serves one package.

#include "updates/https_stand_in.h"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::testing {

class UpdateService {
public:
    // The check's path for the running version.
    static constexpr char CHECK_PATH[] = "/api/updates/tarvo-ai/linux/x86_64/0.1.0-build.11";

    // Answers checks for `check_path` only; every other path is not found.
    explicit UpdateService(std::string check_path = CHECK_PATH);

    // The check answers with this status and, unless 204, this body.
    void answer(int status, std::string body = {});
    // A manifest for `version` whose package is at package_url() with this
    // signature (the Base64 of a signature file).
    static nlohmann::json manifest(std::string const& version, std::string const& url, std::string const& signature);
    void serve_package(std::string bytes, int status = 200);

    std::string base() const { return m_stand_in.base(); }
    std::string package_url() const { return m_stand_in.base() + "/package.tar.gz"; }
    int checks() const { return m_checks; }
    int downloads() const { return m_downloads; }
    // The last check's request target, Accept and User-Agent headers.
    std::string last_check() const;
    std::string last_accept() const;
    std::string last_download_accept() const;

private:
    std::string const m_check_path;
    HttpsStandIn m_stand_in;
    mutable std::mutex m_mutex;
    int m_status { 204 };
    std::string m_body;
    std::string m_package;
    int m_package_status { 200 };
    std::string m_last_check;
    std::string m_last_accept;
    std::string m_last_download_accept;
    std::atomic<int> m_checks { 0 };
    std::atomic<int> m_downloads { 0 };
};

// Points SSL_CERT_FILE at the stand-ins' authority while it lives.
class TrustStandIns {
public:
    TrustStandIns();
    ~TrustStandIns();
};

}
