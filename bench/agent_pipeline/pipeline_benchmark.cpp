// Step overhead benchmark: N steps of the command `true` in auto mode,
// relayed to a real agent and carried to their last result report through a
// loopback stand-in service that allows every review, against the floor
// measured in the same run: the same requests per step from a bare client
// (fetch, claim, review, running, result) plus one `<login shell> -l -c true`.
// Several rounds, alternating; prints the medians, the ratio and the goal
// (at most 1.2).
//
//   build/bench/agent_pipeline/agent_pipeline_benchmark [steps] [rounds]

#include "agent/agent.h"
#include "agent/shell/shell.h"
#include "agent/token_file.h"
#include "config/release.h"
#include "service/service.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace tarvo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char TOKEN[] = "dt-bench-pipeline";

void put_steps(service::StandInService& service, std::string const& prefix, int steps)
{
    for (int i = 0; i < steps; ++i)
        service.devices().put_step({ { "id", fmt::format("{}-{}", prefix, i) },
            { "tarvo", { { "id", 7 }, { "title", "Benchmark" } } }, { "name", "run_command" },
            { "arguments", { { "command", "true" } } }, { "mode", "auto" }, { "status", "pending" } });
}

template<typename Value> void check(Value const& result, char const* what)
{
    if (result.is_error()) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
        std::exit(1);
    }
}

void run_login_shell(std::string const& shell)
{
    char const* argv[] = { shell.c_str(), "-l", "-c", "true", nullptr };
    pid_t pid;
    if (posix_spawn(&pid, shell.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
}

struct Floor {
    double total_ms { 0 };
    double shells_ms { 0 };
};

// The requests the pipeline makes for one step, and the shell it starts.
Floor floor_ms(service::StandInService& service, std::string const& prefix, int steps)
{
    put_steps(service, prefix, steps);
    auto const shell = agent::shell::login_shell();
    agent::api::Client client(service.base_url(), TOKEN, config::VERSION);
    Floor floor;
    auto const start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        auto const id = fmt::format("{}-{}", prefix, i);
        check(client.call(id), "fetch");
        check(client.claim(id), "claim");
        check(client.review(id, {}), "review");
        check(client.running(id), "running");
        auto const shell_start = Clock::now();
        run_login_shell(shell);
        floor.shells_ms += std::chrono::duration<double, std::milli>(Clock::now() - shell_start).count();
        check(client.finish(id, "done", "Exit code: 0", "true", ""), "result");
    }
    floor.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return floor;
}

// The same steps relayed to the agent, to the last one's result report.
double agent_ms(service::StandInService& service, agent::Agent& agent, std::string const& prefix, int steps)
{
    put_steps(service, prefix, steps);
    auto const last = fmt::format("/api/device/calls/{}-{}/result", prefix, steps - 1);
    auto const start = Clock::now();
    for (int i = 0; i < steps; ++i)
        agent.queue_relay(fmt::format("{}-{}", prefix, i));
    auto const reported = service.wait_for(
        [&](service::RecordedRequest const& request) { return request.path.starts_with(last); }, 120'000);
    double const elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reported) {
        std::fprintf(stderr, "the agent never reported step %s-%d\n", prefix.c_str(), steps - 1);
        std::exit(1);
    }
    auto const status = nlohmann::json::parse(reported->body).value("status", "");
    if (status != "done") {
        std::fprintf(
            stderr, "step %s-%d ended %s: %s\n", prefix.c_str(), steps - 1, status.c_str(), reported->body.c_str());
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    int const steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    int const rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // Login shells read the profile of HOME; a fresh one keeps the person's
    // own out of both sides.
    testing::TempDir home;
    testing::TempDir data;
    setenv("HOME", home.path().c_str(), 1);

    // The floor has a service of its own, so that the agent's watcher never
    // finds the floor's steps pending and takes them.
    service::StandInService service;
    service::StandInService floor_service;
    for (auto* each : { &service, &floor_service }) {
        service::register_device_protocol(*each);
        each->start();
        each->devices().add_device(TOKEN, {});
    }
    if (auto written = agent::write_device_token(data.path(), TOKEN); written.is_error()) {
        std::fprintf(stderr, "device-token: %s\n", written.error().message.c_str());
        return 1;
    }

    testing::FakeApplication app { data.path(), home.path() };
    auto started = agent::Agent::start(app, config::Places::create(service.base_url(), std::nullopt));
    if (started.is_error()) {
        std::fprintf(stderr, "the agent didn't start: %s\n", started.error().message.c_str());
        return 1;
    }
    auto agent = started.release_value();
    // Its first look for pending steps finds none; let it pass first.
    service.wait_for(
        [](service::RecordedRequest const& request) { return request.path == "/api/device/calls/"; }, 10'000);

    // One short warm-up of each, then the rounds.
    floor_ms(floor_service, "warm-floor", 3);
    agent_ms(service, *agent, "warm-agent", 3);
    std::vector<double> floor_times, shell_times, agent_times;
    for (int round = 0; round < rounds; ++round) {
        auto const floor = floor_ms(floor_service, fmt::format("floor{}", round), steps);
        floor_times.push_back(floor.total_ms);
        shell_times.push_back(floor.shells_ms);
        agent_times.push_back(agent_ms(service, *agent, fmt::format("agent{}", round), steps));
    }

    double const floor = median(floor_times);
    double const total = median(agent_times);
    std::printf("steps: %d of `true` in auto mode, rounds: %d (medians), shell: %s\n", steps, rounds,
        agent::shell::login_shell().c_str());
    std::printf("agent pipeline: %.1f ms (%.2f ms a step)\n", total, total / steps);
    std::printf("floor (requests + login shell): %.1f ms (%.2f ms a step)\n", floor, floor / steps);
    std::printf("  of which login shells: %.1f ms\n", median(shell_times));
    std::printf("ratio: %.2f (goal <= 1.2)\n", total / floor);
}
