#include "agent/shell/shell.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tarvo::agent::shell {

namespace {

    constexpr std::size_t READ_SIZE = 16'384;

    // Waits until the pipe has something to read (or has ended) and tells whether reading should go on.
    bool wait_for_input(int pipe, int stop)
    {
        if (stop < 0)
            return true;
        std::array<pollfd, 2> watched { { { pipe, POLLIN, 0 }, { stop, POLLIN, 0 } } };
        while (true) {
            int const ready = ::poll(watched.data(), watched.size(), -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            // A stop wins over waiting input: a process that never stops writing must not keep the reader going.
            return watched[1].revents == 0;
        }
    }

}

std::string reader(FileDescriptor pipe, int stop)
{
    std::string kept;
    std::array<char, READ_SIZE> buffer {};
    while (wait_for_input(pipe.get(), stop)) {
        ssize_t const count = ::read(pipe.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        // Past the limit the bytes are still read, so that the command never blocks on a full pipe.
        std::size_t const room = MAX_KEPT_BYTES - kept.size();
        kept.append(buffer.data(), std::min(static_cast<std::size_t>(count), room));
    }
    return kept;
}

}
