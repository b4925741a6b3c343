#pragma once

// What tests ask about processes that a command under test started: the id
// it wrote to a file, and whether that process has gone.

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvo::testing {

// The process id written to `file`, or 0 while there is none.
inline pid_t read_pid(std::filesystem::path const& file)
{
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return in ? pid : 0;
}

namespace detail {

    // The fields of /proc/PID/stat after the command's name, from the state
    // on; none when there is no such process.
    inline std::vector<std::string> stat_fields(pid_t pid)
    {
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string const text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto const name_end = text.rfind(") ");
        if (name_end == std::string::npos)
            return {};
        std::istringstream rest(text.substr(name_end + 2));
        std::vector<std::string> fields;
        for (std::string field; rest >> field;)
            fields.push_back(field);
        return fields;
    }

    // The processor time that the process has used, in clock ticks.
    inline long long cpu_ticks(pid_t pid)
    {
        auto const fields = stat_fields(pid);
        return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : 0;
    }

}

// Whether the process has gone: there is no such process, or it only waits
// to be reaped by whoever inherited it. A process not yet known (no id) has
// not.
inline bool process_gone(pid_t pid)
{
    if (pid <= 0)
        return false;
    auto const fields = detail::stat_fields(pid);
    return fields.empty() || fields.front() == "Z";
}

// Every process that descends from `root`.
inline std::vector<pid_t> descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto const pid = static_cast<pid_t>(std::stol(name));
        auto const fields = detail::stat_fields(pid);
        if (fields.size() > 1)
            children.emplace(static_cast<pid_t>(std::stol(fields[1])), pid);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents { root };
    while (!parents.empty()) {
        auto const parent = parents.back();
        parents.pop_back();
        auto const [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            found.push_back(child->second);
            parents.push_back(child->second);
        }
    }
    return found;
}

// The descendants of `root` that kept a core busy for a good part of
// `over`, such as a web process that runs an endless script: more than a
// quarter, so that one still counts on a machine busy with other work, while
// a process at rest uses next to nothing.
inline std::vector<pid_t> busy_descendants(pid_t root, std::chrono::milliseconds over = std::chrono::milliseconds(500))
{
    std::map<pid_t, long long> before;
    for (auto const pid : descendants(root))
        before[pid] = detail::cpu_ticks(pid);
    std::this_thread::sleep_for(over);
    auto const ticks_per_second = ::sysconf(_SC_CLK_TCK);
    std::vector<pid_t> busy;
    for (auto const& [pid, ticks] : before) {
        double const seconds = double(detail::cpu_ticks(pid) - ticks) / double(ticks_per_second);
        if (seconds > 0.25 * std::chrono::duration<double>(over).count())
            busy.push_back(pid);
    }
    return busy;
}

}
