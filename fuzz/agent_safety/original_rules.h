#pragma once

// The command rules and the wide-delete pattern exactly as first written, with
// the engine's usual bounds. The safety checks search rewritten forms that
// give the same answers in linear time; the fuzzer holds them to these.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::fuzz {

inline constexpr std::size_t ORIGINAL_RULE_COUNT = 36;

// Whether rule `index` (from 0, in table order) as first written matches
// anywhere in `command`; none when the engine gave up.
std::optional<bool> original_rule_matches(std::size_t index, std::string_view command);

// Whether "rm" comes straight after a path or a backslash and before white
// space: what the "deletes files" rule accepts beyond its first form.
bool escaped_rm_call(std::string_view command);

// The wide-delete check with its first pattern, and also with "rm" straight
// after a path or a backslash, each read from the first call in a segment;
// none when the engine gave up.
std::optional<bool> original_wide_delete(std::string_view command, bool escaped_forms);

}
