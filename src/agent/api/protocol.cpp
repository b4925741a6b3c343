#include "agent/api/protocol.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

std::string strip_trailing_slashes(std::string_view base)
{
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base);
}

std::string user_agent(std::string_view version) { return fmt::format("TarvoAI-Desktop/{} ({})", version, PLATFORM); }

Result<nlohmann::json, ApiError> exchange_json(Transport& transport, HttpRequest const& request)
{
    auto exchange = transport.send(request);
    if (exchange.is_error() || exchange.value().status >= 400)
        return read_error(exchange);
    auto parsed = parse_json(exchange.value().body);
    if (parsed.is_error())
        return ApiError::Unreachable { "Failed to read JSON: " + parsed.error().description };
    return parsed.release_value();
}

}
