#pragma once

// The approval request that the approval page shows: what the assistant
// wants to do, where, and the local checks' warnings about it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::agent::approval {

struct Request {
    std::string id;
    std::int64_t tarvo { 0 };
    std::string tarvo_title;
    // "command" or "browser".
    std::string kind;
    std::string heading;
    // The command, address, text or element concerned; may be empty.
    std::string detail;
    // Label and value pairs, in the order they are shown.
    std::vector<std::pair<std::string, std::string>> facts;
    // One sentence per safety warning.
    std::vector<std::string> warnings;

    // The JSON object with the keys in field order; each fact a two-element
    // array of strings.
    nlohmann::ordered_json to_json() const;
    // The same, compact: the form in which the approval page receives it.
    std::string to_compact_json() const;

    bool operator==(Request const&) const = default;
};

}
