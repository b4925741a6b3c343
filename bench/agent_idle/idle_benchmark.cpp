// Idle cost benchmark: the processor time (user and system, every thread of
// the program and of its WebKit helper processes) that Tarvo AI spends while
// it sits idle with a quiet page in the main window, against a bare WebKitGTK
// window's on the same page from the same server. Tarvo AI is measured twice:
// linked (signed in with a device token, its worker asking a loopback
// stand-in service for pending steps every 2 s) and unlinked, so that what
// the looks for steps cost shows apart from what the window costs. The three
// run side by side, each in a desktop session of its own, so that they share
// the machine's state, and the span measured begins once start-up is over.
// Prints every round, the medians and the ratios to the bare window.
// Goal: the linked program's ratio at most 1.1.
//
//   build/bench/agent_idle/agent_idle_benchmark [seconds] [rounds]   (default 60 s, 3 rounds)

#include "agent/token_file.h"
#include "config/app_identifier.h"
#include "e2e/session.h"
#include "service/service.h"
#include "support/process_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tarvo;

namespace {

constexpr char TOKEN[] = "dt-bench-idle";
// Start-up is over by then: the scripts' first garbage collection in the web
// process (some 10 to 25 s after start) and the first scheduled update check
// (30 s after start) have passed.
constexpr auto SETTLE = std::chrono::seconds(40);

// A page as quiet as the bare window's: nothing on it runs after load.
constexpr char PAGE[] = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Tarvo AI</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       font: 15px/1.5 sans-serif; background: #fff; color: #0a0a0a; }
</style></head>
<body><h1>Tarvo AI</h1><p>Idle.</p></body></html>)html";

struct Share {
    double cpu_ms { 0 };
    long wakeups { 0 };
};

struct Use {
    double own_ms { 0 };
    double web_ms { 0 };
    double network_ms { 0 };
    double other_ms { 0 };
    long wakeups { 0 };
    // By process and thread name, the program's own process as "own".
    std::map<std::string, Share> threads;

    double cpu_ms() const { return own_ms + web_ms + network_ms + other_ms; }
};

// What every thread of a program's tree did from the first look to the last.
// It looks every second, so that a thread that ends within the span counts
// up to its last look and one that starts counts from nothing.
class Meter {
public:
    explicit Meter(pid_t root)
        : m_root(root)
        , m_first(bench::thread_use(root))
        , m_last(m_first)
    {
    }

    void look()
    {
        for (auto& [tid, use] : bench::thread_use(m_root))
            m_last[tid] = use;
    }

    Use total() const
    {
        Use total;
        for (auto const& [tid, last] : m_last) {
            auto const first = m_first.find(tid);
            double const cpu_ms = last.cpu_ms - (first == m_first.end() ? 0 : first->second.cpu_ms);
            long const wakeups = last.wakeups - (first == m_first.end() ? 0 : first->second.wakeups);
            total.wakeups += wakeups;
            auto& share = total.threads[(last.process == m_root ? "own" : last.process_name) + " " + last.thread_name];
            share.cpu_ms += cpu_ms;
            share.wakeups += wakeups;
            if (last.process == m_root)
                total.own_ms += cpu_ms;
            else if (last.process_name.starts_with("WebKitWebProces"))
                total.web_ms += cpu_ms;
            else if (last.process_name.starts_with("WebKitNetworkPr"))
                total.network_ms += cpu_ms;
            else
                total.other_ms += cpu_ms;
        }
        return total;
    }

private:
    pid_t m_root;
    std::map<pid_t, bench::ThreadUse> m_first;
    std::map<pid_t, bench::ThreadUse> m_last;
};

// One program in a desktop session of its own, showing the service's page.
struct Run {
    std::string name;
    std::unique_ptr<e2e::Session> session;
    std::unique_ptr<e2e::Program> program;
    std::unique_ptr<Meter> meter;
};

Run start(std::string name, std::string const& executable, service::StandInService const& service, bool linked)
{
    Run run { .name = std::move(name), .session = std::make_unique<e2e::Session>() };
    auto& session = *run.session;
    session.set("BARE_WEBKIT_URL", service.base_url());
    session.set("TARVO_AI_URL", service.base_url());
    // The scheduled update check stays on loopback too.
    session.set("TARVO_UPDATES_URL", service.base_url());
    if (linked) {
        auto const data = session.data_folder() / config::APP_IDENTIFIER;
        std::filesystem::create_directories(data);
        if (auto written = agent::write_device_token(data, TOKEN); written.is_error()) {
            std::fprintf(stderr, "device-token: %s\n", written.error().message.c_str());
            std::exit(1);
        }
    }
    run.program = session.start(executable);
    return run;
}

void check_running(Run& run)
{
    if (!run.program->is_running()) {
        std::fprintf(stderr, "%s ended early:\n%s\n", run.name.c_str(), run.session->stderr_text().c_str());
        std::exit(1);
    }
}

int count_looks(service::StandInService const& service) { return service.requests_to("/api/device/calls/"); }

struct Round {
    Use linked;
    Use unlinked;
    Use bare;
    int looks { 0 };
};

Round measure_round(int seconds, service::StandInService& service)
{
    std::vector<Run> runs;
    runs.push_back(start("Tarvo AI, linked", TARVO_PROGRAM, service, true));
    runs.push_back(start("Tarvo AI, unlinked", TARVO_PROGRAM, service, false));
    runs.push_back(start("bare WebKitGTK window", BARE_WEBKIT, service, false));
    std::this_thread::sleep_for(SETTLE);
    for (auto& run : runs) {
        check_running(run);
        run.meter = std::make_unique<Meter>(run.program->pid());
    }
    service.clear_requests();
    auto const begin = std::chrono::steady_clock::now();
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(begin + std::chrono::seconds(second));
        for (auto& run : runs)
            run.meter->look();
    }
    for (auto& run : runs)
        check_running(run);
    return Round {
        .linked = runs[0].meter->total(),
        .unlinked = runs[1].meter->total(),
        .bare = runs[2].meter->total(),
        .looks = count_looks(service),
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template<typename Figure> double median_of(std::vector<Round> const& rounds, Figure figure)
{
    std::vector<double> values;
    for (auto const& round : rounds)
        values.push_back(figure(round));
    return median(values);
}

void print_threads(char const* name, Use const& use)
{
    std::vector<std::pair<std::string, Share>> threads(use.threads.begin(), use.threads.end());
    std::sort(
        threads.begin(), threads.end(), [](auto const& a, auto const& b) { return a.second.cpu_ms > b.second.cpu_ms; });
    std::printf("%s:\n", name);
    for (auto const& [thread, share] : threads) {
        if (share.cpu_ms >= 1 || share.wakeups > 0)
            std::printf("  %-40s %8.1f %6ld\n", thread.c_str(), share.cpu_ms, share.wakeups);
    }
}

void print_row(char const* name, std::vector<Round> const& rounds, Use Round::*use)
{
    auto const of
        = [&](auto figure) { return median_of(rounds, [&](Round const& round) { return figure(round.*use); }); };
    std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %9.0f\n", name, of([](Use const& u) { return u.cpu_ms(); }),
        of([](Use const& u) { return u.own_ms; }), of([](Use const& u) { return u.web_ms; }),
        of([](Use const& u) { return u.network_ms + u.other_ms; }), of([](Use const& u) { return double(u.wakeups); }));
}

}

int main(int argc, char** argv)
{
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    int const rounds_wanted = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    service::StandInService service;
    service::register_device_protocol(service);
    service.server().Get("/", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(PAGE, "text/html; charset=utf-8");
    });
    service.server().Get("/healthz/",
        [](httplib::Request const&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    // As a web server in front of a real service does (nginx: 1000 requests,
    // 75 s), instead of the stand-in's own 5 requests and 5 s, after which
    // every fifth look would open a new connection.
    service.server().set_keep_alive_max_count(1000);
    service.server().set_keep_alive_timeout(75);
    service.start();
    service.devices().add_device(TOKEN, {});

    std::vector<Round> rounds;
    for (int index = 1; index <= rounds_wanted; ++index) {
        auto const round = measure_round(seconds, service);
        if (round.looks == 0) {
            std::fprintf(stderr, "Tarvo AI never looked for steps: it isn't linked\n");
            return 1;
        }
        std::printf("round %d: linked %.1f ms (%d looks for steps), unlinked %.1f ms, bare %.1f ms\n", index,
            round.linked.cpu_ms(), round.looks, round.unlinked.cpu_ms(), round.bare.cpu_ms());
        std::fflush(stdout);
        rounds.push_back(round);
    }

    std::printf("\nidle for %d s after %lld s of start-up, medians of %d rounds; CPU in ms, wake-ups are the "
                "threads' voluntary context switches\n",
        seconds, static_cast<long long>(SETTLE.count()), rounds_wanted);
    std::printf("%-24s %8s %8s %8s %8s %9s\n", "", "CPU", "own", "web", "network", "wake-ups");
    print_row("Tarvo AI, linked", rounds, &Round::linked);
    print_row("Tarvo AI, unlinked", rounds, &Round::unlinked);
    print_row("bare WebKitGTK window", rounds, &Round::bare);
    std::printf(
        "looks for steps while linked: %.0f\n", median_of(rounds, [](Round const& r) { return double(r.looks); }));
    auto const ratio = [&](Use Round::*use) {
        return median_of(rounds, [&](Round const& round) { return (round.*use).cpu_ms() / round.bare.cpu_ms(); });
    };
    std::printf("ratio linked: %.2f (goal <= 1.1)\n", ratio(&Round::linked));
    std::printf("ratio unlinked: %.2f\n", ratio(&Round::unlinked));

    std::printf("\nthe last round's threads that woke or used 1 ms or more (ms, wake-ups):\n");
    print_threads("Tarvo AI, linked", rounds.back().linked);
    print_threads("Tarvo AI, unlinked", rounds.back().unlinked);
    print_threads("bare WebKitGTK window", rounds.back().bare);
}
