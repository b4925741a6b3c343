#pragma once

#include "agent/shell/command_request.h"
#include "base/file_descriptor.h"
#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>

namespace tarvo::agent::shell {

// How a child process ended.
struct Ending {
    // Ended by a signal rather than by exiting.
    bool by_signal { false };
    // The exit status, from 0 to 255, when it exited.
    int exit_code { 0 };
};

// A running command: `shell -l -c command`, the leader of a process group of its own, reading the null device
// and writing into two pipes. The owner reaps it; a child that is let go unreaped has its group killed and is
// reaped then, so that no zombie is left behind.
class Child {
public:
    static Result<Child, std::error_code> spawn(CommandRequest const& request, std::string const& shell);

    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(Child const&) = delete;
    ~Child();

    // The read ends of standard output and standard error, to be taken over once by the readers.
    FileDescriptor take_output() { return std::move(m_output); }
    FileDescriptor take_errors() { return std::move(m_errors); }

    // Whether the child has ended, without blocking. The child stays a zombie until reaped, which keeps its
    // process id, and so its group id, from being given to another process meanwhile.
    Result<std::optional<Ending>, std::error_code> ended() const;

    // Waits up to `limit`, less when the child ends meanwhile.
    void pause(std::chrono::milliseconds limit) const;

    // Sends SIGKILL to the whole process group, then to the child itself; failures are ignored.
    void kill_group() const;

    // Waits for the child to end and reaps it; a failure is ignored.
    void reap();

private:
    Child(pid_t pid, FileDescriptor output, FileDescriptor errors);

    pid_t m_pid { -1 };
    bool m_reaped { false };
    FileDescriptor m_output;
    FileDescriptor m_errors;
    // Readable once the child has ended; closed when the kernel offers none.
    FileDescriptor m_pidfd;
};

}
