#include "agent/api/json_text.h"

#include "base/json_depth.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

namespace {

    // nlohmann prefixes its messages with an internal id such as
    // "[json.exception.parse_error.101] "; the rest is the description.
    std::string without_exception_id(std::string_view message)
    {
        if (message.starts_with("[json.exception.")) {
            if (auto const end = message.find("] "); end != std::string_view::npos)
                message.remove_prefix(end + 2);
        }
        return std::string(message);
    }

}

Result<nlohmann::json, ReadError> parse_json(std::string_view text)
{
    if (json_nests_deeper_than(text))
        return ReadError { nested_too_deep() };
    try {
        return nlohmann::json::parse(text);
    } catch (nlohmann::json::exception const& error) {
        return ReadError { without_exception_id(error.what()) };
    }
}

std::string nested_too_deep() { return fmt::format("JSON nested deeper than {} levels", JSON_DEPTH_LIMIT); }

std::string compact_json(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
