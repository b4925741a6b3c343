// Idle cost benchmark: the CPU time (user and system, the WebKit helper
// processes included) that Tarvo AI spends while it sits linked and idle
// (signed in with a device token, its watcher asking a loopback stand-in
// service for pending steps every 2 s, a quiet page in the main window)
// against a bare WebKitGTK window's over the same time, each in a fresh
// desktop session. Prints both times and the ratio. Goal: at most 1.1.
//
//   build/bench/agent_idle/agent_idle_benchmark [seconds]   (default 60)

#include "agent/token_file.h"
#include "config/app_identifier.h"
#include "e2e/session.h"
#include "service/service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tarvo;

namespace {

constexpr char TOKEN[] = "dt-bench-idle";
// Time for start-up to pass before the measured span begins.
constexpr auto SETTLE = std::chrono::seconds(10);

// A page as quiet as the bare window's: nothing on it runs after load.
constexpr char PAGE[] = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Tarvo AI</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       font: 15px/1.5 sans-serif; background: #fff; color: #0a0a0a; }
</style></head>
<body><h1>Tarvo AI</h1><p>Idle.</p></body></html>)html";

struct Stat {
    pid_t parent { 0 };
    std::string name;
    double cpu_seconds { 0 };
};

std::optional<Stat> read_stat(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // The name in parentheses may hold spaces; the fields after it do not.
    auto const close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    Stat stat;
    if (auto const open = line.find('('); open != std::string::npos && open < close)
        stat.name = line.substr(open + 1, close - open - 1);
    long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 4)
            stat.parent = std::atoi(field.c_str());
        if (index == 14)
            user = std::atoll(field.c_str());
        if (index == 15) {
            system = std::atoll(field.c_str());
            break;
        }
    }
    stat.cpu_seconds = double(user + system) / double(sysconf(_SC_CLK_TCK));
    return stat;
}

struct Cpu {
    double own { 0 }; // the program's process
    double helpers { 0 }; // every process below it
    std::map<std::string, double> by_helper; // the helpers by process name
};

// User and system time of the process and of every process below it.
Cpu tree_cpu_seconds(pid_t root)
{
    std::map<pid_t, Stat> all;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        pid_t const pid = std::atoi(entry->d_name);
        if (pid > 0)
            if (auto stat = read_stat(pid))
                all[pid] = *stat;
    }
    closedir(proc);
    std::set<pid_t> tree { root };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto const& [pid, stat] : all)
            if (!tree.count(pid) && tree.count(stat.parent))
                grew = tree.insert(pid).second;
    }
    Cpu cpu;
    for (pid_t pid : tree)
        if (auto found = all.find(pid); found != all.end()) {
            (pid == root ? cpu.own : cpu.helpers) += found->second.cpu_seconds;
            if (pid != root)
                cpu.by_helper[found->second.name] += found->second.cpu_seconds;
        }
    return cpu;
}

int count_looks(service::StandInService const& service)
{
    int looks = 0;
    for (auto const& request : service.requests())
        looks += request.path == "/api/device/calls/";
    return looks;
}

struct Sample {
    double cpu_seconds { 0 };
    double own_seconds { 0 };
    std::map<std::string, double> by_helper;
    int looks { 0 };
};

// Measures the program, linked to the service when `linked`; both programs
// show the same page from the same server.
Sample measure(std::string const& executable, int seconds, service::StandInService& service, bool linked)
{
    e2e::Session session;
    session.set("BARE_WEBKIT_URL", service.base_url());
    if (linked) {
        session.set("TARVO_AI_URL", service.base_url());
        auto const data = session.data_folder() / config::APP_IDENTIFIER;
        std::filesystem::create_directories(data);
        if (auto written = agent::write_device_token(data, TOKEN); written.is_error()) {
            std::fprintf(stderr, "device-token: %s\n", written.error().message.c_str());
            std::exit(1);
        }
    }
    auto program = session.start(executable);
    std::this_thread::sleep_for(SETTLE);
    if (!program->is_running()) {
        std::fprintf(stderr, "%s ended early:\n%s\n", executable.c_str(), session.stderr_text().c_str());
        std::exit(1);
    }
    service.clear_requests();
    auto const before = tree_cpu_seconds(program->pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Sample sample;
    auto const after = tree_cpu_seconds(program->pid());
    sample.own_seconds = after.own - before.own;
    sample.cpu_seconds = sample.own_seconds + after.helpers - before.helpers;
    for (auto const& [name, cpu_seconds] : after.by_helper) {
        auto const earlier = before.by_helper.find(name);
        sample.by_helper[name] = cpu_seconds - (earlier == before.by_helper.end() ? 0 : earlier->second);
    }
    sample.looks = count_looks(service);
    return sample;
}

}

void print_helpers(Sample const& sample)
{
    for (auto const& [name, cpu_seconds] : sample.by_helper)
        std::printf("  %-24s %.2f s\n", name.c_str(), cpu_seconds);
}

int main(int argc, char** argv)
{
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    service::StandInService service;
    service::register_device_protocol(service);
    service.server().Get("/", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(PAGE, "text/html; charset=utf-8");
    });
    service.server().Get("/healthz/",
        [](httplib::Request const&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    service.start();
    service.devices().add_device(TOKEN, {});

    auto const program = measure(TARVO_PROGRAM, seconds, service, true);
    if (program.looks == 0) {
        std::fprintf(stderr, "Tarvo AI never looked for steps: it isn't linked\n");
        return 1;
    }
    auto const bare = measure(BARE_WEBKIT, seconds, service, false);
    std::printf("idle for %d s after %lld s of start-up\n", seconds, static_cast<long long>(SETTLE.count()));
    std::printf("Tarvo AI, linked: %.2f s CPU, %.2f s of it in its own process (%d looks for steps)\n",
        program.cpu_seconds, program.own_seconds, program.looks);
    print_helpers(program);
    std::printf(
        "bare WebKitGTK window: %.2f s CPU, %.2f s of it in its own process\n", bare.cpu_seconds, bare.own_seconds);
    print_helpers(bare);
    if (bare.cpu_seconds > 0)
        std::printf("ratio: %.2f (goal <= 1.1)\n", program.cpu_seconds / bare.cpu_seconds);
    else
        std::printf("ratio: none, the bare window used no measurable CPU (goal <= 1.1)\n");
}
