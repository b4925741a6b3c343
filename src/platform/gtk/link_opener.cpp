#include "platform/shell.h"

#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvo::platform {

namespace {

    constexpr char LINK_OPENER[] = "xdg-open";

    using EndHandler = std::function<void(Result<void>)>;

    Result<void> outcome(int status)
    {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return ok();
        if (WIFEXITED(status))
            return Error(fmt::format("{} exited with status {}", LINK_OPENER, WEXITSTATUS(status)));
        if (WIFSIGNALED(status))
            return Error(fmt::format("{} was ended by signal {}", LINK_OPENER, WTERMSIG(status)));
        return Error(fmt::format("{} ended abnormally", LINK_OPENER));
    }

    Result<pid_t> start(std::string const& url)
    {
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
        return pid;
    }

}

void open_with_system(std::string const& url, std::function<void(Result<void>)> on_end)
{
    // xdg-open takes no "--"; a leading "-" would be read as one of its
    // options rather than as the address.
    if (url.empty() || url.front() == '-') {
        on_end(Error(fmt::format("{} is not an address {} can open", url, LINK_OPENER)));
        return;
    }
    auto started = start(url);
    if (started.is_error()) {
        on_end(started.release_error());
        return;
    }
    // Without a desktop xdg-open runs the browser itself and lasts as long as
    // it does, so its end is awaited by the main loop, which alone reaps it.
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, started.value(),
        [](GPid, int status, gpointer data) { (*static_cast<EndHandler*>(data))(outcome(status)); },
        new EndHandler(std::move(on_end)), [](gpointer data) { delete static_cast<EndHandler*>(data); });
}

}
