#pragma once

// One blocking HTTP exchange over libcurl. The client of the device protocol
// owns one `Transport` and sends every request through it; nothing here reads
// JSON or knows the protocol.

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::agent::api {

// The two time-outs of a request. The overall one covers everything from name
// resolution to the last byte of the answer.
struct Limits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds overall;
};

inline constexpr Limits REQUEST_LIMITS { std::chrono::seconds(15), std::chrono::seconds(60) };
inline constexpr Limits EXCHANGE_LIMITS { std::chrono::seconds(15), std::chrono::seconds(30) };

// The largest answer body that is read: far above any answer of the
// protocol, so that only a broken or hostile answer reaches it.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t(16) << 20;

enum class Method {
    Get,
    Post,
};

struct HttpRequest {
    Method method { Method::Get };
    std::string url;
    // Sent in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    // A POST without a body sends none at all.
    std::optional<std::string> body;
    // Statuses whose answer body is of no use: the exchange ends as soon as
    // their headers are in, without waiting for a body that may be slow or
    // never come. None: every body is read.
    bool (*body_unwanted)(std::uint16_t status) { nullptr };
};

// No answer came, or it broke off: the HTTP client's own description of why.
struct TransportFailure {
    std::string description;
};

struct HttpAnswer {
    std::uint16_t status { 0 };
    // Empty when the body was unwanted or too large; only what came when it
    // was cut short otherwise.
    std::string body;
    // Why the body broke off after the headers had come in (connection
    // closed, time-out, too large), or none when it was read to its end or
    // unwanted.
    std::optional<TransportFailure> cut_short;
};

using Exchange = Result<HttpAnswer, TransportFailure>;

// While one lives on a thread, each transport made on that thread takes over
// the libcurl handle that the one before left, and with it the connection
// that is still open. The worker's look every 2 s then reuses its connection
// to the service instead of opening one (with a TLS session on HTTPS) each
// time. Its end closes that connection.
class ConnectionReuse {
public:
    ConnectionReuse();
    ~ConnectionReuse();
    ConnectionReuse(ConnectionReuse const&) = delete;
    ConnectionReuse& operator=(ConnectionReuse const&) = delete;

private:
    // libcurl handles (CURL is void), kept out of this header.
    void* m_spare { nullptr };
    void** m_outer;
};

class Transport {
public:
    explicit Transport(Limits limits);
    ~Transport();
    Transport(Transport&&) noexcept;
    Transport& operator=(Transport&&) noexcept;

    Exchange send(HttpRequest const& request);

private:
    struct Handle;

    Limits m_limits;
    std::unique_ptr<Handle> m_handle;
};

}
