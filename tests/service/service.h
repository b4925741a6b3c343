#pragma once

// The stand-in service: a small HTTP server on loopback that plays the
// service for the program's tests and for the README's run command. It
// serves the web app's page at the service's address, the "healthz/" probe
// and, as the program grows, the device protocol, the sign-in pages and the
// update service. Each part registers its routes in a file of its own.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
    // The port it came from: requests over one connection share it.
    int client_port { 0 };

    std::string header(std::string const& name) const;
};

// A device that is signed in to the stand-in, known by its device token.
struct Device {
    std::int64_t session { 1 };
    std::int64_t user_id { 1 };
    std::string email;
    bool enabled { true };
};

// The device protocol's memory: signed-in devices, sign-in codes that are
// still to be exchanged, the steps, and the verdict that reviews give.
class DeviceStore {
public:
    void add_device(std::string token, Device device);
    std::optional<Device> device(std::string const& token) const;
    void remove_device(std::string const& token);

    // A code that the token exchange turns into `token` once.
    void add_sign_in_code(std::string code, std::string token, Device device = {});
    std::optional<std::string> redeem_sign_in_code(std::string const& code);

    // A step as the service answers it: an object with "id", "tarvo",
    // "name", "arguments", "mode" and "status". A step with a known id is
    // replaced.
    void put_step(nlohmann::json step);
    std::optional<nlohmann::json> step(std::string const& id) const;
    std::vector<nlohmann::json> pending_steps() const;
    // Sets the step's "status"; false when there is no such step.
    bool set_status(std::string const& id, std::string const& status);
    // Takes a pending step: it becomes "reviewing" (the state in which it waits
    // for its review and approval) and is returned.
    enum class Claim { Taken, Unknown, NotPending };
    Claim claim(std::string const& id);

    void set_verdict(std::string decision, std::string reason);
    nlohmann::json verdict() const;

private:
    // The step with this id; the caller holds the lock.
    nlohmann::json* find_step(std::string const& id);

    mutable std::mutex m_mutex;
    std::map<std::string, Device> m_devices;
    std::map<std::string, std::pair<std::string, Device>> m_codes;
    std::vector<nlohmann::json> m_steps;
    nlohmann::json m_verdict { { "decision", "allow" }, { "reason", "" } };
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
    // How many requests for `path` have arrived so far.
    int requests_to(std::string const& path) const;
    // The result report of step `id` once it arrives, as JSON.
    std::optional<nlohmann::json> step_report(std::string const& id, int timeout_ms) const;
    // Waits until a request for which `match` holds has arrived; returns it.
    std::optional<RecordedRequest> wait_for(std::function<bool(RecordedRequest const&)> match, int timeout_ms) const;
    void clear_requests();

    // What the service does, until told otherwise, with every request for
    // `path` (as sent, without the query) in place of its own answer. The
    // routes that honour this call apply_behaviour() first.
    void answer(std::string path, int status, std::string body);
    // Accepts the request and never answers. A stalled request is let go when the service stops, and after
    // ten seconds at the most, without an answer.
    void stall(std::string path);
    // Sends the status line and headers, then closes the connection.
    void close_connection(std::string path, int status = 200);
    // Sends the status line and headers, then holds the connection without a body, like stall().
    void stall_after_headers(std::string path, int status);
    // Holds every request for `path` until release() with the same path, then answers it as usual: a slow answer
    // whose end the test chooses. Held requests are also let go when the service stops, and after a minute at the most.
    void hold(std::string path);
    void release(std::string const& path);
    void clear_behaviours();
    // Carries out the behaviour set for the request's path; false when none.
    bool apply_behaviour(httplib::Request const& request, httplib::Response& response);
    // Records the request before it is answered (otherwise the server
    // records it once the answer is written, a moment after the client may
    // have gone on), so that a test sees it as soon as its client returns.
    void record_on_arrival(httplib::Request const& request, httplib::Response& response);

    DeviceStore& devices() { return m_devices; }

    // What the web app's page does next when it loads (see web_app.cpp):
    // queued by tests, taken one at a time by the page.
    void queue_page_action(std::string action);
    std::string take_page_action();

    // Reports that the web app's page posted to "test/report", in order.
    std::vector<std::string> page_reports() const;
    std::optional<std::string> wait_for_page_report(std::string const& what, int timeout_ms) const;
    void add_page_report(std::string report);

private:
    struct Behaviour {
        enum class Kind { Answer, Stall, Close, StallAfterHeaders, Hold } kind;
        int status { 200 };
        std::string body;
    };

    void record(httplib::Request const& request);
    void set_behaviour(std::string path, Behaviour behaviour);
    void wait_until_stopping();
    void wait_until_released(std::string const& path);

    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_listen_returned { false };
    int m_port { 0 };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::string> m_page_actions;
    std::vector<std::string> m_page_reports;
    std::map<std::string, Behaviour> m_behaviours;
    bool m_stopping { false };
    // Signalled when the service stops and when a held path is released.
    std::condition_variable m_stopping_changed;
    DeviceStore m_devices;
};

// The web app's page at "/" and the probe "healthz/".
void register_web_app(StandInService& service);

// The device protocol under "/api/device/" and "/api/mobile/auth/" (token
// exchange and sign-out), answered from the service's DeviceStore.
void register_device_protocol(StandInService& service);

// How the sign-in start page ends a sign-in.
struct SignInPage {
    enum class Finish {
        // An HTTP redirect to tarvoai://auth at once.
        AtOnce,
        // A page whose script goes to tarvoai://auth.
        ByScript,
        // A page that fills its window with a "Continue" link; a click leads
        // to "api/mobile/auth/finish/", which redirects to tarvoai://auth.
        AfterClick,
        // An HTTP redirect to `other_origin`, as to an identity provider.
        OtherOrigin,
        // A page that waits for ever.
        Never,
    } finish { Finish::AtOnce };
    // The query of the redirect, such as "code=abc"; none when empty.
    std::string query;
    std::string other_origin;
    // When not empty, a start page that stays (ByScript, AfterClick, Never)
    // also holds a data: frame and a frame of the service's own origin
    // ("api/mobile/auth/frame/"), each of which reports "sign-in-frame" with
    // its kind and then goes to tarvoai://auth with this query.
    std::string frames_query;
};

class SignInPages {
public:
    void set(SignInPage page);
    SignInPage page() const;

private:
    mutable std::mutex m_mutex;
    SignInPage m_page;
};

// The sign-in pages "/api/mobile/auth/start/" and "/api/mobile/auth/finish/",
// as `pages` says. `pages` must outlive the service's server. Register them
// before the device protocol, whose catch-all for "/api/" would answer first.
void register_sign_in_pages(StandInService& service, SignInPages& pages);

}
