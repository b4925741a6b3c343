/*
 * Mounts one folder at another by running bindfs in the foreground as a child process, and
 * unmounts it when the BindMount is destroyed. create finds bindfs on PATH, checks that the FUSE
 * device opens, forks the child, then polls the target's device number until it changes, which
 * marks the mount as in place. The child's pid in m_bindfs links create and the destructor: the
 * destructor unmounts lazily, waits for that child to end and kills it if it lingers. A value
 * below zero tells it there is nothing left to do.
 */
#include "support/bind_mount.h"

#include "support/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tarvo::testing {

namespace {

    namespace fs = std::filesystem;

    // Bounds both the wait for the mount to appear and, in the destructor, the wait for bindfs to
    // end after unmounting.
    constexpr auto MOUNT_TIMEOUT = std::chrono::seconds(10);

    // The program's path on PATH, or nothing.
    fs::path find_program(std::string const& name)
    {
        char const* path = std::getenv("PATH");
        // An unset PATH falls back to two usual folders; entries are tried in order, so with PATH
        // "/a:/b" /a/bindfs is checked before /b/bindfs.
        std::string_view rest = path ? path : "/usr/bin:/bin";
        while (!rest.empty()) {
            auto const end = rest.find(':');
            auto const candidate = fs::path(rest.substr(0, end)) / name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        return {};
    }

    // Whether the process ended within `timeout`; it is reaped then.
    bool ended_within(pid_t pid, std::chrono::steady_clock::duration timeout)
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        // waitpid answers 0 while the child still runs; any other answer, an error included, ends
        // the wait as if it had ended.
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    dev_t device_of(fs::path const& path)
    {
        struct stat status { };
        return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
    }

    // bindfs in the foreground, as a child that ends, and so unmounts, when
    // this process ends, also when a time-out kills it.
    pid_t start_bindfs(fs::path const& bindfs, fs::path const& source, fs::path const& target)
    {
        pid_t const parent = getpid();
        pid_t const child = fork();
        if (child != 0)
            return child;
        // Checking the parent after prctl covers a parent that died before the death signal was
        // set, since the signal would then never come.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        int const nothing = open("/dev/null", O_WRONLY);
        // Only standard output is silenced; standard error still reaches the test's output.
        dup2(nothing, 1);
        char const* argv[] = { bindfs.c_str(), "-f", source.c_str(), target.c_str(), nullptr };
        execv(argv[0], const_cast<char**>(argv));
        // _exit rather than exit, so the forked copy runs none of the parent's exit handlers or
        // buffer flushes.
        _exit(127);
    }

}

Result<std::unique_ptr<BindMount>> BindMount::create(fs::path const& source, fs::path const& target)
{
    auto const bindfs = find_program("bindfs");
    if (bindfs.empty())
        return Error("bindfs is not installed");
    int const fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return Error(fmt::format("/dev/fuse cannot be opened: {}", std::strerror(errno)));
    close(fuse);

    // A mount gives the target a new device number, so the number read before forking is what the
    // loop waits to see change.
    dev_t const unmounted = device_of(target);
    pid_t const child = start_bindfs(bindfs, source, target);
    if (child < 0)
        return Error(fmt::format("bindfs could not be started: {}", std::strerror(errno)));
    // Made before the wait so that it owns the child; each error path sets m_bindfs to -1 first,
    // so the destructor neither unmounts nor signals a child already reaped.
    std::unique_ptr<BindMount> mount(new BindMount(target, child));
    auto const until = std::chrono::steady_clock::now() + MOUNT_TIMEOUT;
    while (device_of(target) == unmounted) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            mount->m_bindfs = -1;
            return Error(fmt::format("bindfs could not mount {}", target.string()));
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(std::exchange(mount->m_bindfs, -1), SIGKILL);
            waitpid(child, nullptr, 0);
            return Error(fmt::format("bindfs did not mount {} in time", target.string()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mount;
}

BindMount::~BindMount()
{
    if (m_bindfs < 0)
        return;
    // A lazy unmount never waits for files still open on the mount. The
    // helper is fusermount3 where FUSE 3 stands in for FUSE 2.
    auto const target = m_target.string();
    // Each next helper runs only when the one before returns false.
    if (!run_program({ "fusermount", "-u", "-z", target }) && !run_program({ "fusermount3", "-u", "-z", target }))
        run_program({ "umount", "-l", target });
    if (ended_within(m_bindfs, MOUNT_TIMEOUT))
        return;
    kill(m_bindfs, SIGKILL);
    waitpid(m_bindfs, nullptr, 0);
}

}
