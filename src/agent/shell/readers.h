#pragma once

#include "base/file_descriptor.h"
#include "base/result.h"

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvo::agent::shell {

// The reader threads of one command, each the only user of its pipe. They are always joined: going away tells
// them to stop first, so that going away never waits on a pipe that someone else holds open.
class Readers {
public:
    Readers();
    ~Readers();
    Readers(Readers const&) = delete;
    Readers& operator=(Readers const&) = delete;

    // Starts a reader thread that takes `pipe` over.
    Result<void, std::error_code> start(FileDescriptor pipe);

    // Whether every reader has finished by `deadline`.
    bool finished_by(std::chrono::steady_clock::time_point deadline) const;

    // Tells the readers to give up on input that has not arrived yet.
    void stop() const;

    // The bytes the reader started `index`-th kept; none when it ended abnormally. Only after it finished.
    std::string kept(std::size_t index);

private:
    // Readable once the readers are to stop.
    FileDescriptor m_stop;
    std::vector<std::future<std::string>> m_results;
    std::vector<std::thread> m_threads;
};

}
