#include "platform/gtk/restart.h"

#include "base/log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvo::platform::gtk {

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

    execv("/proc/self/exe", argv.data());
    tarvo::report("Tarvo AI could not restart: {}", std::strerror(errno));
}

}
