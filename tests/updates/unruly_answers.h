#pragma once

// Answers of an update service that keep to no limit: one that trickles,
// and bodies larger than the updater takes. For the stand-ins' routes.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <httplib.h>
#include <string>
#include <thread>

namespace tarvo::testing {

// A byte every 50 ms, until the client goes away (or 30 s have passed, so
// that a stand-in always comes to its end).
inline void trickle(httplib::Response& response)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    response.set_chunked_content_provider("application/json", [until](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::chrono::steady_clock::now() < until && sink.write(" ", 1);
    });
}

inline constexpr std::size_t WHITE_SPACE_CHUNK = 64 * 1024;

// `size` bytes of white space: with their length announced, or in chunks
// without one.
inline void white_space(httplib::Response& response, std::size_t size, bool announced)
{
    if (announced) {
        response.set_content_provider(
            size, "application/octet-stream", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                std::string const part(std::min(length, WHITE_SPACE_CHUNK), ' ');
                return sink.write(part.data(), part.size());
            });
        return;
    }
    response.set_chunked_content_provider(
        "application/json", [size, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
            if (sent >= size) {
                sink.done();
                return true;
            }
            std::string const part(std::min(size - sent, WHITE_SPACE_CHUNK), ' ');
            sent += part.size();
            return sink.write(part.data(), part.size());
        });
}

}
