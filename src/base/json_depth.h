#pragma once

// A bound on how deeply JSON from outside may nest. Copying, comparing and
// writing a JSON value recurse once per level, so a text nested a hundred
// thousand deep would exhaust the stack long after it was read; every reader
// of outside JSON (service answers, bridge bodies, settings.json) refuses
// such a text before it becomes a value.

#include <cstddef>
#include <string_view>

namespace tarvo {

// Deep enough for any real answer or argument object; shallow enough that
// every recursive walk of the value stays far from the end of the stack.
constexpr std::size_t JSON_DEPTH_LIMIT = 128;

// Whether arrays and objects in `text` open more than `limit` levels deep.
// Brackets inside strings do not count. Ill-formed text is not judged here:
// the JSON reader refuses it afterwards in its own words.
bool json_nests_deeper_than(std::string_view text, std::size_t limit = JSON_DEPTH_LIMIT);

}
