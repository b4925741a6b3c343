// How much the runner adds to starting a command: the time from shell::run to its return for "true", against
// starting the same login shell directly with "-l -c true" and waiting for it. Both are measured in turn in one
// run, so that the machine's load affects them alike.

#include "agent/shell/shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using namespace tarvo::agent;
using Clock = std::chrono::steady_clock;

constexpr int WARM_UP_ROUNDS = 3;
constexpr int MIN_ROUNDS = 5;
constexpr int MAX_ROUNDS = 200;
// A login shell can take a second to read its profile; the rounds stop once this much time has gone.
constexpr std::chrono::seconds BUDGET { 20 };
constexpr double GOAL = 1.3;

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double run_through_runner(shell::CommandRequest const& request, std::string const& login_shell)
{
    std::atomic<bool> const cancel { false };
    auto const start = Clock::now();
    auto const outcome = shell::run(request, cancel, login_shell);
    double const elapsed = milliseconds_since(start);
    if (outcome.summary != "Exit code 0")
        std::fprintf(stderr, "unexpected outcome: %s %s\n", outcome.summary.c_str(), outcome.error.c_str());
    return elapsed;
}

double run_directly(std::string const& login_shell)
{
    char const* arguments[] = { login_shell.c_str(), "-l", "-c", "true", nullptr };
    auto const start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, login_shell.c_str(), nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        std::fprintf(stderr, "%s couldn't be started\n", login_shell.c_str());
    else
        waitpid(pid, nullptr, 0);
    return milliseconds_since(start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

// Usage: agent_shell_benchmark [shell], the person's login shell when none is named.
int main(int argc, char** argv)
{
    std::string const login_shell = argc > 1 ? argv[1] : shell::login_shell();
    shell::CommandRequest const request { "true", std::filesystem::current_path(), std::chrono::seconds(10) };

    for (int round = 0; round < WARM_UP_ROUNDS; ++round) {
        run_through_runner(request, login_shell);
        run_directly(login_shell);
    }
    std::vector<double> runner, direct;
    auto const give_up = Clock::now() + BUDGET;
    for (int round = 0; round < MAX_ROUNDS && (round < MIN_ROUNDS || Clock::now() < give_up); ++round) {
        runner.push_back(run_through_runner(request, login_shell));
        direct.push_back(run_directly(login_shell));
    }

    double const runner_median = median(runner);
    double const direct_median = median(direct);
    double const ratio = runner_median / direct_median;
    std::printf("login shell %s, %zu rounds, medians:\n", login_shell.c_str(), runner.size());
    std::printf("  shell::run(\"true\")    %10.3f ms\n", runner_median);
    std::printf("  %s -l -c true  %10.3f ms\n", login_shell.c_str(), direct_median);
    std::printf("  the runner's own part %10.3f ms\n", runner_median - direct_median);
    std::printf("ratio %.3f (goal: at most %.1f) %s\n", ratio, GOAL, ratio <= GOAL ? "met" : "NOT MET");
    return 0;
}
