#include "agent/safety/card_number.h"

namespace tarvo::agent::safety {

bool looks_like_card_number(std::string_view text)
{
    constexpr int MIN_DIGITS = 13;
    constexpr int MAX_DIGITS = 19;

    // The Luhn sum is built from the last digit backwards, so the text is read
    // from its end: every second digit from the right is doubled.
    int digits = 0;
    int sum = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        char const c = *it;
        if (c == ' ' || c == '-')
            continue;
        if (c < '0' || c > '9')
            return false;
        int value = c - '0';
        if (digits % 2 == 1) {
            value *= 2;
            if (value >= 10)
                value -= 9;
        }
        sum += value;
        if (++digits > MAX_DIGITS)
            return false;
    }
    return digits >= MIN_DIGITS && sum % 10 == 0;
}

}
