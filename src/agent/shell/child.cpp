#include "agent/shell/child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo::agent::shell {

namespace {

    // Set or replaced in the command's environment, so that tools write plain text and never wait for input.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> COMMAND_VARIABLES { {
        { "TERM", "dumb" },
        { "NO_COLOR", "1" },
        { "PAGER", "cat" },
        { "GIT_PAGER", "cat" },
        { "GIT_TERMINAL_PROMPT", "0" },
        { "TARVO_AI", "1" },
    } };

    std::vector<std::string> command_environment()
    {
        std::vector<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view const text = *entry;
            auto const name = text.substr(0, text.find('='));
            bool const replaced = std::any_of(COMMAND_VARIABLES.begin(), COMMAND_VARIABLES.end(),
                [&](auto const& variable) { return variable.first == name; });
            if (!replaced)
                entries.emplace_back(text);
        }
        for (auto const& [name, value] : COMMAND_VARIABLES)
            entries.push_back(std::string(name) + "=" + std::string(value));
        return entries;
    }

    std::error_code last_error() { return std::error_code(errno, std::system_category()); }

    Result<std::pair<FileDescriptor, FileDescriptor>, std::error_code> make_pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return last_error();
        return std::pair { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
    }

    FileDescriptor open_pidfd(pid_t pid)
    {
#ifdef SYS_pidfd_open
        return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
        (void)pid;
        return FileDescriptor();
#endif
    }

    // posix_spawn's attribute and file-action objects, destroyed on every way out.
    struct SpawnSetup {
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_t actions;

        SpawnSetup()
        {
            posix_spawnattr_init(&attributes);
            posix_spawn_file_actions_init(&actions);
        }
        ~SpawnSetup()
        {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    };

}

Result<Child, std::error_code> Child::spawn(CommandRequest const& request, std::string const& shell)
{
    auto [output_read, output_write] = TRY(make_pipe());
    auto [errors_read, errors_write] = TRY(make_pipe());

    SpawnSetup setup;
    // The program's own signal mask and ignored signals (SIGPIPE above all) must not reach the command.
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    // Group id 0: the child leads a new group whose id is its own process id.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, output_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errors_write.get(), STDERR_FILENO);
    // Descriptors that other parts of the program opened without O_CLOEXEC must not leak into the command.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.cwd.c_str());

    std::array<char const*, 5> const arguments { shell.c_str(), "-l", "-c", request.command.c_str(), nullptr };
    auto const environment = command_environment();
    std::vector<char*> environment_pointers;
    for (auto const& entry : environment)
        environment_pointers.push_back(const_cast<char*>(entry.c_str()));
    environment_pointers.push_back(nullptr);

    pid_t pid = -1;
    int const failure = posix_spawn(&pid, shell.c_str(), &setup.actions, &setup.attributes,
        const_cast<char* const*>(arguments.data()), environment_pointers.data());
    if (failure != 0)
        return std::error_code(failure, std::system_category());
    return Child(pid, std::move(output_read), std::move(errors_read));
}

Child::Child(pid_t pid, FileDescriptor output, FileDescriptor errors)
    : m_pid(pid)
    , m_output(std::move(output))
    , m_errors(std::move(errors))
    , m_pidfd(open_pidfd(pid))
{
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_reaped(std::exchange(other.m_reaped, true))
    , m_output(std::move(other.m_output))
    , m_errors(std::move(other.m_errors))
    , m_pidfd(std::move(other.m_pidfd))
{
}

Child::~Child()
{
    if (m_pid <= 0 || m_reaped)
        return;
    kill_group();
    reap();
}

Result<std::optional<Ending>, std::error_code> Child::ended() const
{
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return last_error();
    }
    if (info.si_pid == 0)
        return std::optional<Ending> {};
    if (info.si_code == CLD_EXITED)
        return std::optional<Ending> { Ending { false, info.si_status } };
    return std::optional<Ending> { Ending { true, 0 } };
}

void Child::pause(std::chrono::milliseconds limit) const
{
    if (m_pidfd.is_open()) {
        pollfd watched { m_pidfd.get(), POLLIN, 0 };
        // An interruption only ends this pause early; the caller's loop goes on.
        if (::poll(&watched, 1, static_cast<int>(limit.count())) >= 0 || errno == EINTR)
            return;
    }
    std::this_thread::sleep_for(limit);
}

void Child::kill_group() const
{
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
}

void Child::reap()
{
    if (m_reaped)
        return;
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
    m_reaped = true;
}

}
