#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tarvo::utf8 {
namespace {

TEST(Utf8, DecodeLossyReplacesEachMaximalBadSubpart)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { "plain", "plain" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
        { "\xE2\x82", "\xEF\xBF\xBD" },                         // truncated three-byte form: one U+FFFD
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },             // overlong form: two
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate: three
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // above U+10FFFF
    };
    for (auto const& c : cases) {
        EXPECT_EQ(decode_lossy(c.input), c.expected);
        EXPECT_EQ(is_valid(c.input), c.input == c.expected);
    }
}

TEST(Utf8, CountsScalarValuesNotBytes)
{
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("abc"), 3u);
    EXPECT_EQ(count_scalars("\xE2\x80\xA6\xF0\x9F\x98\x80"), 2u); // "…" and an emoji
    EXPECT_EQ(offset_of_scalar("a\xE2\x80\xA6" "b", 2), 4u);
    EXPECT_EQ(offset_of_scalar("ab", 5), 2u);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(trim(" \t\n https://a.example \xE3\x80\x80\xC2\xA0"), "https://a.example");
    EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x"); // zero width space is not White_Space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_end("keep  leading  \n"), "keep  leading");
}

}
}
