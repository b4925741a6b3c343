#include "agent/api/protocol.h"

#include "base/json_depth.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

std::string strip_trailing_slashes(std::string_view base)
{
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base);
}

std::string user_agent(std::string_view version) { return fmt::format("TarvoAI-Desktop/{} ({})", version, PLATFORM); }

bool only_signed_out_is_unwanted(std::uint16_t status) { return status == 401; }

Result<nlohmann::json, ApiError> exchange_json(Transport& transport, HttpRequest const& request)
{
    auto exchange = transport.send(request);
    if (exchange.is_error() || exchange.value().status >= 400)
        return read_error(exchange);
    auto const& answer = exchange.value();
    // A body that broke off is a failure in transport when it was to be read.
    if (answer.cut_short)
        return ApiError::Unreachable { answer.cut_short->description };
    // Such an answer is JSON, but none that an operation reads.
    if (json_nests_deeper_than(answer.body))
        return ApiError::Unreachable { "unexpected answer: " + nested_too_deep() };
    auto parsed = parse_json(answer.body);
    if (parsed.is_error())
        return ApiError::Unreachable { "Failed to read JSON: " + parsed.error().description };
    return parsed.release_value();
}

}
