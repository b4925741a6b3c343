#pragma once

// The stand-in service: a small HTTP server on loopback that plays the
// service for the program's tests and for the README's run command. It
// serves the web app's page at the service's address, the "healthz/" probe
// and, as the program grows, the device protocol, the sign-in pages and the
// update service. Each part registers its routes in a file of its own.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::service {

// One request exactly as it arrived.
struct RecordedRequest {
    std::string method;
    std::string path; // with the query, as sent
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::string header(std::string const& name) const;
};

class StandInService {
public:
    StandInService();
    ~StandInService();
    StandInService(StandInService const&) = delete;
    StandInService& operator=(StandInService const&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port.
    int start(int port = 0);
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    std::string base_url() const;

    httplib::Server& server() { return m_server; }

    // Every request seen so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    // Waits until a request for which `match` holds has arrived; returns it.
    std::optional<RecordedRequest> wait_for(std::function<bool(RecordedRequest const&)> match, int timeout_ms) const;
    void clear_requests();

    // What the web app's page does next when it loads (see web_app.cpp):
    // queued by tests, taken one at a time by the page.
    void queue_page_action(std::string action);
    std::string take_page_action();

    // Reports that the web app's page posted to "test/report", in order.
    std::vector<std::string> page_reports() const;
    std::optional<std::string> wait_for_page_report(std::string const& what, int timeout_ms) const;
    void add_page_report(std::string report);

private:
    void record(httplib::Request const& request);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::string> m_page_actions;
    std::vector<std::string> m_page_reports;
};

// The web app's page at "/" and the probe "healthz/".
void register_web_app(StandInService& service);

}
