#pragma once

// What tests ask about processes that a command under test started: the id
// it wrote to a file, and whether that process has gone.

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>

namespace tarvo::testing {

// The process id written to `file`, or 0 while there is none.
inline pid_t read_pid(std::filesystem::path const& file)
{
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return in ? pid : 0;
}

// Whether the process has gone: there is no such process, or it only waits
// to be reaped by whoever inherited it. A process not yet known (no id) has
// not.
inline bool process_gone(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string const text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto const state = text.rfind(") ");
    return state == std::string::npos || state + 2 >= text.size() || text[state + 2] == 'Z';
}

}
