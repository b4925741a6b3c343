#pragma once

// What every request of the device protocol shares: its address, its user
// agent and the reading of its answer as JSON.

#include "agent/api/api_error.h"
#include "agent/api/records.h"
#include "agent/api/transport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::agent::api {

// The platform text of the user agent.
inline constexpr char PLATFORM[] = "linux";

// The base address with every trailing "/" removed, so that paths that begin
// with "/" can be appended to it.
std::string strip_trailing_slashes(std::string_view base);

// "TarvoAI-Desktop/<version> (linux)".
std::string user_agent(std::string_view version);

// A 401 says all there is to say: its body is never read.
bool only_signed_out_is_unwanted(std::uint16_t status);

// Sends the request and reads an answer below 400 as one JSON value.
Result<nlohmann::json, ApiError> exchange_json(Transport& transport, HttpRequest const& request);

// Reads a JSON answer as the record an operation expects.
template<typename T> Result<T, ApiError> expect(Result<T, ReadError> read)
{
    if (read.is_error())
        return ApiError::Unreachable { "unexpected answer: " + read.error().description };
    return read.release_value();
}

}
