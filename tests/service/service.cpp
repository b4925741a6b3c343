/*
 * Runs an httplib server on loopback in a thread of its own and keeps what tests look at under one
 * mutex: every request in order of arrival, queued page actions, page reports and behaviours by
 * path. Requests are recorded by the logger after the answer is written, or earlier through
 * record_on_arrival. Each recording or page report wakes m_arrived so that wait_for and
 * wait_for_page_report can return. Routes call apply_behaviour to replace their answer, and held
 * or stalled handlers sleep on m_stopping_changed, which release, clear_behaviours and stop
 * signal; stop also runs in the destructor.
 */
#include "service/service.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tarvo::service {

namespace {

    // Marks a response whose request was recorded on arrival, so that the
    // logger, which runs once the answer is written, leaves it out.
    constexpr char RECORDED_ON_ARRIVAL[] = "X-Stand-In-Recorded";

    // How long a stalled request is held when the service is not stopped first.
    constexpr auto LONGEST_STALL = std::chrono::seconds(10);

}

// Header names compare without regard to case, the first match in iteration order wins, and an
// absent header gives an empty string.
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
    // Small answers go out at once instead of waiting for an acknowledgement.
    m_server.set_tcp_nodelay(true);
    // The logger runs after each answer is written; the marker header that record_on_arrival sets
    // keeps such a request from being recorded a second time.
    m_server.set_logger([this](httplib::Request const& request, httplib::Response const& response) {
        if (!response.has_header(RECORDED_ON_ARRIVAL))
            record(request);
    });
}

StandInService::~StandInService() { stop(); }

int StandInService::start(int port)
{
    // Port 0 lets the server choose one; whichever way it is bound, a port of zero or below means
    // the bind failed, and start throws instead of running a thread.
    if (port == 0)
        m_port = m_server.bind_to_any_port("127.0.0.1");
    else if (m_server.bind_to_port("127.0.0.1", port))
        m_port = port;
    else
        m_port = -1;
    if (m_port <= 0)
        throw std::runtime_error("the stand-in service could not listen");
    // m_listen_returned lets the wait below end even when listen_after_bind returns at once
    // without the server ever running.
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        m_listen_returned = true;
    });
    // The socket already listens (bind_to_port), so early connections queue.
    // But the server ignores a stop() that comes before its loop runs, and a
    // test that stops it at once would then wait for ever.
    while (!m_server.is_running() && !m_listen_returned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

void StandInService::stop()
{
    // With no thread to join there is nothing to stop, so a second stop, or the destructor after
    // stop, returns here.
    if (!m_thread.joinable())
        return;
    // Stalled handlers must return before the server can join its threads.
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter cannot test its predicate between the set and the
        // notify and miss the wakeup.
        m_stopping = true;
    }
    m_stopping_changed.notify_all();
    // Ends the accept loop, after which the join waits for listen_after_bind to return in the
    // thread.
    m_server.stop();
    m_thread.join();
}

std::string StandInService::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

void StandInService::record(httplib::Request const& request)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    // target keeps the query, so a recorded path reads like "/a?x=1" and matches must use that
    // whole string.
    recorded.path = request.target;
    for (auto const& [key, value] : request.headers)
        recorded.headers.emplace(key, value);
    recorded.body = request.body;
    recorded.client_port = request.remote_port;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(recorded));
    }
    // Notified after the lock is dropped, so woken waiters can take the mutex at once.
    m_arrived.notify_all();
}

std::vector<RecordedRequest> StandInService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int StandInService::requests_to(std::string const& path) const
{
    std::lock_guard lock(m_mutex);
    // Compares the full target, query included, so "/x?a=1" and "/x" are counted apart.
    return static_cast<int>(std::count_if(
        m_requests.begin(), m_requests.end(), [&](RecordedRequest const& request) { return request.path == path; }));
}

std::optional<nlohmann::json> StandInService::step_report(std::string const& id, int timeout_ms) const
{
    auto const path = "/api/device/calls/" + id + "/result/";
    // Waits for the step's result post and parses its body; the answer is nullopt on timeout,
    // while a body that is not JSON makes parse throw.
    auto const sent = wait_for([&](RecordedRequest const& request) { return request.path == path; }, timeout_ms);
    if (!sent)
        return std::nullopt;
    return nlohmann::json::parse(sent->body);
}

std::optional<RecordedRequest> StandInService::wait_for(
    std::function<bool(RecordedRequest const&)> match, int timeout_ms) const
{
    std::unique_lock lock(m_mutex);
    std::optional<RecordedRequest> found;
    // The predicate runs before any wait and on each wakeup, so a request that has already arrived
    // returns at once; the scan starts at the oldest request, so the earliest match is returned,
    // and found stays empty on timeout.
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
    // Actions come out first in, first out; an empty string means none is queued, which the page
    // takes as a sign to wait and ask again.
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
    // Matches on the serialised text: "/test/report" dumps each report with "what" first, so a
    // what of "ready" matches a report that begins {"what":"ready".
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
    // Page reports and page actions are left as they are.
    m_requests.clear();
}

void StandInService::record_on_arrival(httplib::Request const& request, httplib::Response& response)
{
    record(request);
    response.set_header(RECORDED_ON_ARRIVAL, "1");
}

void StandInService::set_behaviour(std::string path, Behaviour behaviour)
{
    std::lock_guard lock(m_mutex);
    // A later behaviour for the same path replaces the earlier one.
    m_behaviours.insert_or_assign(std::move(path), std::move(behaviour));
}

void StandInService::answer(std::string path, int status, std::string body)
{
    set_behaviour(std::move(path), { Behaviour::Kind::Answer, status, std::move(body) });
}

void StandInService::stall(std::string path) { set_behaviour(std::move(path), { Behaviour::Kind::Stall }); }

void StandInService::hold(std::string path) { set_behaviour(std::move(path), { Behaviour::Kind::Hold }); }

void StandInService::release(std::string const& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_behaviours.erase(path);
    }
    // Held handlers re-check whether their path still has a behaviour when woken, so this notify
    // lets them go on.
    m_stopping_changed.notify_all();
}

void StandInService::close_connection(std::string path, int status)
{
    set_behaviour(std::move(path), { Behaviour::Kind::Close, status });
}

void StandInService::stall_after_headers(std::string path, int status)
{
    set_behaviour(std::move(path), { Behaviour::Kind::StallAfterHeaders, status });
}

void StandInService::clear_behaviours()
{
    {
        std::lock_guard lock(m_mutex);
        m_behaviours.clear();
    }
    // Held requests go on.
    m_stopping_changed.notify_all();
}

void StandInService::wait_until_stopping()
{
    std::unique_lock lock(m_mutex);
    // Returns when stop sets m_stopping or after LONGEST_STALL, ten seconds, whichever comes
    // first.
    m_stopping_changed.wait_for(lock, LONGEST_STALL, [this] { return m_stopping; });
}

bool StandInService::apply_behaviour(httplib::Request const& request, httplib::Response& response)
{
    std::optional<Behaviour> behaviour;
    {
        // The behaviour is copied and the lock dropped, so the waits below do not block other
        // handlers or the test thread.
        std::lock_guard lock(m_mutex);
        if (auto const it = m_behaviours.find(request.path); it != m_behaviours.end())
            behaviour = it->second;
    }
    if (!behaviour)
        return false;

    switch (behaviour->kind) {
    case Behaviour::Kind::Hold: {
        std::unique_lock lock(m_mutex);
        m_stopping_changed.wait_for(
            lock, LONGEST_STALL, [&] { return m_stopping || !m_behaviours.contains(request.path); });
        // Returning false lets the route answer as usual once the path is released, the service
        // stops or the wait times out.
        return false;
    }
    case Behaviour::Kind::Answer:
        response.status = behaviour->status;
        response.set_content(behaviour->body, "application/json");
        return true;
    case Behaviour::Kind::Stall:
        // After the wait it falls through to the same dropping provider as Close.
        wait_until_stopping();
        break;
    case Behaviour::Kind::Close:
        response.status = behaviour->status;
        break;
    case Behaviour::Kind::StallAfterHeaders:
        // The headers go out before the provider is first asked for the body.
        response.status = behaviour->status;
        // The provider blocks its worker thread until stop or LONGEST_STALL, then returning false
        // ends the response with no body.
        response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink&) {
            wait_until_stopping();
            return false;
        });
        return true;
    }
    // A provider that gives up makes the server drop the connection without
    // sending a body.
    response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink&) { return false; });
    return true;
}

}
