/*
 * Installs a release with administrator rights by spawning pkexec on this executable in its
 * installer mode, with version and signature as arguments. The package reaches the child's
 * standard input over one end of a socket pair, and its standard error comes back on a pipe. Both
 * are made close-on-exec and dup2'd into the child, and the parent drops its copies of the child
 * ends after spawning. feed pumps both channels at once. The exit status is then mapped to a
 * message: pkexec's refusal statuses, the installer's last line of error output, or the raw
 * status.
 */
#include "updates/elevated_install.h"

#include "updates/installer_mode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo::updates {

namespace {

    // pkexec's own statuses when the person does not authenticate.
    constexpr int NOT_AUTHORISED = 126;
    constexpr int AUTHENTICATION_FAILED = 127;
    // What is kept of the installer's complaints.
    constexpr std::size_t MAX_ERROR_TEXT = 16 * 1024;

    // Owns one file descriptor and closes it on destruction; close_now may run early and again,
    // since fd becomes -1 after the first close.
    struct Descriptor {
        int fd { -1 };
        ~Descriptor() { close_now(); }
        void close_now()
        {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    };

    // Feeds the package to the child and gathers its standard error at the
    // same time, so that neither side waits on a full pipe. The package goes
    // over a socket: a child that stops reading makes send() fail with
    // EPIPE instead of raising SIGPIPE in this process.
    std::string feed(Descriptor& input, Descriptor& errors, std::span<std::uint8_t const> package)
    {
        std::string text;
        std::size_t sent = 0;
        // With nothing to send, input is closed at once, which tells the child that its input has
        // ended.
        if (package.empty())
            input.close_now();
        // Loops until both ends are closed; a closed end has fd -1, which poll ignores, so only
        // the open end wakes it.
        while (input.fd >= 0 || errors.fd >= 0) {
            pollfd watched[2] = { { input.fd, POLLOUT, 0 }, { errors.fd, POLLIN, 0 } };
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (input.fd >= 0 && (watched[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                // Sends what is left from offset sent, and a partial send just advances it: with
                // 10000 bytes and 4096 taken, 5904 remain for the next round.
                ssize_t const wrote = send(input.fd, package.data() + sent, package.size() - sent, MSG_NOSIGNAL);
                if (wrote > 0)
                    sent += static_cast<std::size_t>(wrote);
                // Input closes on a hard send error such as EPIPE, or once every byte is sent;
                // EINTR and EAGAIN retry on the next round.
                if ((wrote < 0 && errno != EINTR && errno != EAGAIN) || sent == package.size())
                    input.close_now();
            }
            if (errors.fd >= 0 && (watched[1].revents & (POLLIN | POLLERR | POLLHUP))) {
                char buffer[4096];
                ssize_t const got = read(errors.fd, buffer, sizeof buffer);
                // Reading continues past the cap so the child never blocks on a full pipe, but at
                // most MAX_ERROR_TEXT bytes are kept: with 16380 kept and 100 read, only 4 are
                // appended.
                if (got > 0 && text.size() < MAX_ERROR_TEXT)
                    text.append(
                        buffer, std::min<std::size_t>(static_cast<std::size_t>(got), MAX_ERROR_TEXT - text.size()));
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                    errors.close_now();
            }
        }
        return text;
    }

    // Trailing line feeds and carriage returns are dropped first, so "step one\ndisk full\n"
    // yields "disk full" rather than an empty string; text without a line feed comes back whole.
    std::string last_line(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        auto const start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }

}

Result<void> install_with_administrator_rights(std::filesystem::path const& executable, std::string const& version,
    std::string const& signature, std::span<std::uint8_t const> package, std::filesystem::path const& pkexec)
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return Error(fmt::format("The update could not be handed over: {}", std::strerror(errno)));
    Descriptor input { sockets[0] };
    Descriptor child_input { sockets[1] };
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return Error(fmt::format("The update could not be handed over: {}", std::strerror(errno)));
    Descriptor errors { pipe_ends[0] };
    Descriptor child_errors { pipe_ends[1] };

    std::vector<std::string> arguments { pkexec.string(), executable.string(), INSTALLER_MODE, version, signature };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_input.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_errors.fd, STDERR_FILENO);
    pid_t child = 0;
    int const failure = posix_spawn(&child, pkexec.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return Error(fmt::format(
            "Administrator rights could not be asked for: {}: {}", pkexec.string(), std::strerror(failure)));
    // The parent must drop its copies of the child's ends, or the error pipe would never reach end
    // of file and feed would not return.
    child_input.close_now();
    child_errors.close_now();

    auto const said = last_line(feed(input, errors, package));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Error(fmt::format("The update could not be installed: {}", std::strerror(errno)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ok();
    // Checked before the installer's text, so a refused authentication always gives the same
    // message.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == NOT_AUTHORISED || WEXITSTATUS(status) == AUTHENTICATION_FAILED))
        return Error("Authentication failed or was cancelled");
    if (!said.empty())
        return Error(said);
    return Error(fmt::format("The update could not be installed with administrator rights (status {}).",
        WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

}
