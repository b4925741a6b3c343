#pragma once

#include <string_view>

namespace tarvo::agent::safety {

// Whether the text is 13 to 19 ASCII digits, optionally grouped with spaces or
// hyphens, that pass the Luhn check digit test of payment card numbers.
bool looks_like_card_number(std::string_view text);

}
