/*
 * Starts and stops the processes behind an end-to-end desktop session. The Session constructor
 * launches Xvfb and learns its display number over a pipe, lays out the private home, writes a
 * recording xdg-open, builds the environment every program inherits, then starts a dbus-daemon and
 * stores its address in that environment. Program wraps one spawned child, caches its exit status
 * once reaped, and terminates it on destruction. `eventually` is the shared polling loop that
 * every wait goes through.
 */
#include "e2e/session.h"

#include "support/private_home.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo::e2e {

namespace {

    // std::map iterates by name, so the lines come out sorted, e.g. {"PATH":"/bin"} gives
    // "PATH=/bin".
    std::vector<std::string> environment_lines(std::map<std::string, std::string> const& environment)
    {
        std::vector<std::string> lines;
        for (auto const& [name, value] : environment)
            lines.push_back(name + "=" + value);
        return lines;
    }

    // The child reads from /dev/null and appends stdout and stderr to the given files; `extra_fd`,
    // when given, reappears as fd 3 in the child.
    pid_t spawn(std::vector<std::string> const& arguments, std::map<std::string, std::string> const& environment,
        std::filesystem::path const& stdout_file, std::filesystem::path const& stderr_file, int extra_fd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the new descriptor, so fd 3 survives exec even though the
        // pipe was made with O_CLOEXEC.
        if (extra_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        std::vector<char*> argv;
        for (auto const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // `lines` must outlive the spawn call, because `envp` points into its strings.
        auto const lines = environment_lines(environment);
        std::vector<char*> envp;
        for (auto const& line : lines)
            envp.push_back(const_cast<char*>(line.c_str()));
        envp.push_back(nullptr);

        pid_t pid = -1;
        // posix_spawnp returns an error number rather than setting errno, so any non-zero value is
        // a failure.
        int const failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            throw std::runtime_error("could not start " + arguments[0]);
        return pid;
    }

    // Starts Xvfb on a display number it picks itself and returns that number.
    std::string start_x_server(pid_t& pid, std::filesystem::path const& log)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid = spawn({ "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp" },
            { { "PATH", std::getenv("PATH") } }, log, log, fds[1]);
        // The parent drops its write end so that the read loop sees end-of-file if Xvfb exits
        // without writing.
        close(fds[1]);
        std::string number;
        char c;
        // Xvfb writes the number followed by a newline; "5\n" becomes ":5".
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        return ":" + number;
    }

}

bool eventually(std::function<bool()> const& condition, int timeout_ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is checked before the deadline, so a timeout of 0 still polls exactly once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

Program::Program(std::filesystem::path const& executable, std::map<std::string, std::string> const& environment,
    std::filesystem::path const& stderr_file)
    : m_pid(spawn({ executable.string() }, environment, stderr_file, stderr_file))
{
}

Program::~Program() { terminate(); }

// A zero timeout makes this a single non-blocking waitpid.
bool Program::is_running() { return wait_for_exit(0) == -1; }

int Program::wait_for_exit(int timeout_ms)
{
    // Once reaped, the pid cannot be waited on again, so the cached status is returned; a child
    // that never started reports -1.
    if (m_status != -1 || m_pid <= 0)
        return m_status;
    eventually(
        [&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) != m_pid)
                return false;
            // A death by signal maps to 128 plus the signal, e.g. SIGTERM (15) gives 143.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout_ms);
    return m_status;
}

void Program::terminate()
{
    if (m_pid <= 0 || m_status != -1)
        return;
    kill(m_pid, SIGTERM);
    // The child gets 5 s to exit after SIGTERM before SIGKILL, then another 5 s to be reaped.
    if (wait_for_exit(5000) == -1) {
        kill(m_pid, SIGKILL);
        wait_for_exit(5000);
    }
}

Session::Session()
{
    auto const home = m_home.path();
    m_display = start_x_server(m_x_server_pid, home / "xvfb.log");
    testing::lay_out_home(m_home);
    std::filesystem::create_directories(home / "runtime");
    // The runtime directory must be owner-only (0700) for programs that follow the XDG base
    // directory rules.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);

    auto const opener
        = m_home.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/opened-links.txt\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

    m_environment = testing::home_environment(home);
    // insert leaves any key already set by home_environment unchanged.
    m_environment.insert({
        { "XDG_RUNTIME_DIR", (home / "runtime").string() },
        { "PATH", (home / "bin").string() + ":" + std::getenv("PATH") },
        { "DISPLAY", m_display },
        { "LANG", "C.UTF-8" },
        // Software rendering keeps Xvfb runs alike from machine to machine.
        { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
        { "LIBGL_ALWAYS_SOFTWARE", "1" },
    });

    // A session bus of the test's own, so that the program's single-instance
    // check sees only this test's programs.
    auto const address_file = home / "bus-address";
    // --print-address=1 writes the bus address to stdout, which spawn sends into `address_file`;
    // the loop below waits until it is non-empty.
    m_bus_pid = spawn({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                          "--address=unix:path=" + (home / "runtime/bus").string() },
        m_environment, address_file, home / "bus.log");
    if (!eventually(
            [&] { return std::filesystem::exists(address_file) && std::filesystem::file_size(address_file) > 0; },
            10000))
        throw std::runtime_error("the session bus did not start");
    auto address = testing::read_file(address_file);
    while (!address.empty() && address.back() == '\n')
        address.pop_back();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = address;
}

Session::~Session()
{
    // Both waits block with no timeout, the bus first and then the X server.
    for (pid_t pid : { m_bus_pid, m_x_server_pid }) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}

void Session::end_display()
{
    if (m_x_server_pid <= 0)
        return;
    kill(m_x_server_pid, SIGTERM);
    waitpid(m_x_server_pid, nullptr, 0);
    // Clearing the pid keeps the destructor from signalling the X server a second time.
    m_x_server_pid = -1;
}

std::unique_ptr<Program> Session::start(std::filesystem::path const& executable)
{
    // Every program in the session appends both its streams to this same file.
    return std::make_unique<Program>(executable, m_environment, m_home / "stderr.txt");
}

std::string Session::stderr_text() const
{
    auto const path = m_home / "stderr.txt";
    return std::filesystem::exists(path) ? testing::read_file(path) : "";
}

std::string Session::opened_links() const
{
    auto const path = m_home / "opened-links.txt";
    return std::filesystem::exists(path) ? testing::read_file(path) : "";
}

bool Session::wait_for_opened(std::string const& address, int timeout_ms) const
{
    // The address must be followed by a newline, so a match runs to the end of a line.
    return eventually([&] { return opened_links().find(address + "\n") != std::string::npos; }, timeout_ms);
}

}
