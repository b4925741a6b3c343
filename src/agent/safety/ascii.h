#pragma once

#include <string>
#include <string_view>

namespace tarvo::agent::safety {

// Lower-cases the ASCII letters only; every other byte stays as it is.
inline std::string to_ascii_lowercase(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return lowered;
}

}
