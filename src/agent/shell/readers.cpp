#include "agent/shell/readers.h"

#include "agent/shell/shell.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarvo::agent::shell {

Readers::Readers()
    : m_stop(::eventfd(0, EFD_CLOEXEC))
{
}

Readers::~Readers()
{
    stop();
    for (auto& thread : m_threads)
        thread.join();
}

Result<void, std::error_code> Readers::start(FileDescriptor pipe)
{
    // Without the stop descriptor a reader could not be told to give up.
    if (!m_stop.is_open())
        return std::error_code(EMFILE, std::system_category());
    m_threads.reserve(m_threads.size() + 1);
    m_results.reserve(m_results.size() + 1);

    std::promise<std::string> promise;
    auto result = promise.get_future();
    try {
        m_threads.emplace_back([promise = std::move(promise), pipe = std::move(pipe), stop = m_stop.get()]() mutable {
            try {
                promise.set_value(reader(std::move(pipe), stop));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
    } catch (std::system_error const& error) {
        return error.code();
    }
    m_results.push_back(std::move(result));
    return {};
}

bool Readers::finished_by(std::chrono::steady_clock::time_point deadline) const
{
    for (auto const& result : m_results) {
        if (result.wait_until(deadline) != std::future_status::ready)
            return false;
    }
    return true;
}

void Readers::stop() const
{
    if (!m_stop.is_open())
        return;
    std::uint64_t const one = 1;
    while (::write(m_stop.get(), &one, sizeof one) < 0 && errno == EINTR) { }
}

std::string Readers::kept(std::size_t index)
{
    try {
        return m_results.at(index).get();
    } catch (...) {
        return {};
    }
}

}
