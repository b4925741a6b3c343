#pragma once

// UTF-8 helpers shared by every module.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::utf8 {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid(std::string_view bytes);

// Decodes lossily: every maximal ill-formed subsequence becomes U+FFFD, as the
// Unicode Standard and the WHATWG Encoding Standard recommend.
std::string decode_lossy(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// The byte offset just past the first `count` scalar values of valid UTF-8
// text (the whole length when it has fewer).
std::size_t offset_of_scalar(std::string_view text, std::size_t count);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append(std::string& out, char32_t code_point);

// Decodes the scalar value that starts at `offset` of valid UTF-8 text and
// advances `offset` past it.
char32_t next(std::string_view text, std::size_t& offset);

// The same for bytes that may not be UTF-8: none, with `offset` left where it
// is, when no well-formed sequence starts there.
std::optional<char32_t> next_if_valid(std::string_view bytes, std::size_t& offset);

}
