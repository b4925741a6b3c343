#pragma once

// JSON text in and out, without exceptions crossing into the callers.

#include "base/result.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvo::agent::api {

// Why a JSON text or value could not be read. It names kinds, keys and
// records of our own, never the text or values that were read: an answer
// may hold a secret.
struct ReadError {
    std::string description;

    bool operator==(ReadError const&) const = default;
};

// Reads one JSON value; white space may surround it, nothing else may follow.
// Text that nests deeper than JSON_DEPTH_LIMIT is refused before it becomes
// a value, whose copies and writing would recurse once per level.
Result<nlohmann::json, ReadError> parse_json(std::string_view text);

// "JSON nested deeper than 128 levels": why such a text is refused.
std::string nested_too_deep();

// Compact form, keys in ascending byte order; ill-formed UTF-8 in a text is
// sent as U+FFFD rather than failing the whole request.
std::string compact_json(nlohmann::json const& value);

}
