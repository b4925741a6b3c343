#include "platform/shell.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvo::platform {

namespace {

    constexpr char LINK_OPENER[] = "xdg-open";

    std::string describe_status(int status)
    {
        if (WIFEXITED(status))
            return fmt::format("{} exited with status {}", LINK_OPENER, WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            return fmt::format("{} was ended by signal {}", LINK_OPENER, WTERMSIG(status));
        return fmt::format("{} ended abnormally", LINK_OPENER);
    }

}

Result<void> open_with_system(std::string const& url)
{
    // xdg-open takes no "--"; a leading "-" would be read as one of its
    // options rather than as the address.
    if (url.empty() || url.front() == '-')
        return Error(fmt::format("{} is not an address {} can open", url, LINK_OPENER));

    // The URL is one argument of its own, never part of a shell line.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

    std::string program = LINK_OPENER;
    std::string argument = url;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    int const spawn_error = posix_spawnp(&pid, LINK_OPENER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0)
        return Error(fmt::format("{} could not be started: {}", LINK_OPENER, std::strerror(spawn_error)));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error(fmt::format("waiting for {} failed: {}", LINK_OPENER, std::strerror(errno)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error(describe_status(status));
    return ok();
}

}
