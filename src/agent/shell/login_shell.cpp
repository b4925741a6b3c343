#include "agent/shell/shell.h"

#include <array>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tarvo::agent::shell {

namespace {

    constexpr char const* FALLBACK_SHELL = "/bin/sh";

    // Shells that take "-l -c command" as a login shell running one command.
    constexpr std::array<std::string_view, 6> KNOWN_SHELLS { "bash", "zsh", "sh", "dash", "ksh", "fish" };

}

std::string login_shell_for(std::string_view entry)
{
    std::filesystem::path const path(entry);
    // A relative entry would be looked up from the command's working folder, which the assistant chooses.
    if (!path.is_absolute())
        return FALLBACK_SHELL;
    for (auto const known : KNOWN_SHELLS) {
        if (path.filename() == known)
            return std::string(entry);
    }
    return FALLBACK_SHELL;
}

std::string login_shell()
{
    long const suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_shell)
        return FALLBACK_SHELL;
    return login_shell_for(found->pw_shell);
}

}
