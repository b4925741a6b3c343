#include "agent/api/json_text.h"

#include "base/json_depth.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

Result<nlohmann::json, ReadError> parse_json(std::string_view text)
{
    if (json_nests_deeper_than(text))
        return ReadError { nested_too_deep() };
    // The reader's own message quotes what it read last, which may be a
    // secret cut short, so none of it is kept.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return ReadError { "the answer is not valid JSON" };
    return parsed;
}

std::string nested_too_deep() { return fmt::format("JSON nested deeper than {} levels", JSON_DEPTH_LIMIT); }

std::string compact_json(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
