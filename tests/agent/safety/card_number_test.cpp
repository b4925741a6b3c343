#include "agent/safety/card_number.h"

#include <gtest/gtest.h>

namespace tarvo::agent::safety {
namespace {

    struct Case {
        char const* text;
        bool card;
    };

    // 4111 1111 1111 1111 and the other numbers pass the check digit test.
    Case const CASES[] = {
        { "4111111111111111", true },
        { "4111 1111 1111 1111", true },
        { "4111-1111-1111-1111", true },
        { " 4111 - 1111 1111-1111 ", true },
        { "4111111111119", true }, // 13 digits
        { "4111111111111111110", true }, // 19 digits
        { "4111111111111112", false }, // a changed check digit
        { "411111111117", false }, // 12 digits, the check digit right
        { "41111111111111111115", false }, // 20 digits, the check digit right
        { "4111\t1111 1111 1111", false },
        { "4111.1111.1111.1111", false },
        { "4111 1111 1111 111a", false },
        { "4111 1111 1111 111\u0661", false }, // an Arabic-Indic digit
        { "", false },
        { "0000000000000", true },
    };

    TEST(LooksLikeCardNumber, TableOfTexts)
    {
        for (auto const& test : CASES) {
            SCOPED_TRACE(test.text);
            EXPECT_EQ(looks_like_card_number(test.text), test.card);
        }
    }

}
}
