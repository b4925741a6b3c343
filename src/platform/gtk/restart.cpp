#include "platform/gtk/restart.h"

#include "base/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvo::platform::gtk {

namespace {

    // The program's path when this process started. An update replaces the
    // program by moving its folder aside, after which /proc/self/exe leads
    // to the old program in its new place; the new one lies at this path.
    std::string started_as()
    {
        std::error_code error;
        auto const path = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : path.string();
    }

    std::string const STARTED_AS = started_as();

    std::string program_path()
    {
        if (!STARTED_AS.empty() && access(STARTED_AS.c_str(), X_OK) == 0)
            return STARTED_AS;
        return "/proc/self/exe";
    }

}

void relaunch()
{
    // The arguments as the kernel kept them, NUL-separated.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < text.size();) {
        size_t const end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    if (arguments.empty())
        arguments.emplace_back("tarvo-ai");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    execv(program_path().c_str(), argv.data());
    tarvo::report("Tarvo AI could not restart: {}", std::strerror(errno));
}

}
