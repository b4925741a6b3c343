#include "agent/signin/sign_in.h"

#include "base/utf8.h"

#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <sstream>
#include <unistd.h>

namespace tarvo::agent {

namespace {

    constexpr char DEVICE_NAME[] = "Tarvo AI for Linux";
    constexpr char MACHINE_INFO[] = "/etc/machine-info";
    constexpr std::string_view PRETTY_HOSTNAME = "PRETTY_HOSTNAME=";

    // machine-info is an environment-like file: one KEY=VALUE a line, the
    // value maybe quoted in shell fashion.
    std::string unquote(std::string_view value)
    {
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            return std::string(value.substr(1, value.size() - 2));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return std::string(value);
        std::string text;
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            text += value[i];
        }
        return text;
    }

    std::optional<std::string> pretty_hostname(std::string_view machine_info)
    {
        std::optional<std::string> found;
        std::istringstream lines { std::string(machine_info) };
        for (std::string line; std::getline(lines, line);) {
            std::string_view entry = line;
            while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
                entry.remove_prefix(1);
            while (!entry.empty() && (entry.back() == '\r' || entry.back() == ' ' || entry.back() == '\t'))
                entry.remove_suffix(1);
            // The last assignment wins, as when the file is sourced.
            if (entry.starts_with(PRETTY_HOSTNAME))
                found = unquote(entry.substr(PRETTY_HOSTNAME.size()));
        }
        return found;
    }

    std::optional<std::string> trimmed(std::string_view text)
    {
        auto const decoded = utf8::decode_lossy(text);
        auto const name = utf8::trim(decoded);
        if (name.empty())
            return std::nullopt;
        return std::string(name);
    }

}

std::string device_name_of(std::optional<std::string_view> computer_name)
{
    if (!computer_name)
        return DEVICE_NAME;
    auto const name = trimmed(*computer_name);
    return name ? fmt::format("{} ({})", DEVICE_NAME, *name) : std::string(DEVICE_NAME);
}

std::optional<std::string> computer_name_of(
    std::optional<std::string_view> machine_info, std::optional<std::string_view> host_name)
{
    if (machine_info) {
        if (auto pretty = pretty_hostname(*machine_info); pretty && trimmed(*pretty))
            return pretty;
    }
    if (host_name)
        return std::string(*host_name);
    return std::nullopt;
}

std::string device_name()
{
    std::optional<std::string> machine_info;
    if (std::ifstream file { MACHINE_INFO }; file)
        machine_info = std::string(std::istreambuf_iterator<char>(file), {});
    std::optional<std::string> host_name;
    char buffer[HOST_NAME_MAX + 1] {};
    if (::gethostname(buffer, sizeof buffer - 1) == 0)
        host_name = std::string(buffer);
    auto const name = computer_name_of(machine_info, host_name);
    return device_name_of(name ? std::optional<std::string_view>(*name) : std::nullopt);
}

}
