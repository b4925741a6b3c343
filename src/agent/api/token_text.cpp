#include "agent/api/token_text.h"

#include <algorithm>

namespace tarvo::agent::api {

bool holds_control_character(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char const c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}
