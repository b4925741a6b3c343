#include "base/json_depth.h"

#include <gtest/gtest.h>
#include <string>

namespace tarvo {
namespace {

    std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

    TEST(JsonDepthTest, CountsOpenArraysAndObjects)
    {
        struct Case {
            std::string text;
            std::size_t limit;
            bool deeper;
        };
        Case const cases[] = {
            { "", 0, false }, { "1", 0, false }, { "[]", 0, true }, { "[]", 1, false },
            { R"({"a":[{"b":[]}]})", 4, false }, { R"({"a":[{"b":[]}]})", 3, true },
            { "[][][]", 1, false }, // siblings, not nesting
            { R"(["[[[[", "{{{{"])", 1, false }, // brackets inside strings
            { R"(["\"[[[["])", 1, false }, // an escaped quote does not end the string
            { R"(["\\", [[]]])", 2, true }, // an escaped backslash does
            { "]]]][[", 1, true }, // stray closers do not earn credit
        };
        for (auto const& c : cases)
            EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text << " limit " << c.limit;
    }

    TEST(JsonDepthTest, TheDefaultLimitTakesRealAnswersAndRefusesAttacks)
    {
        EXPECT_FALSE(json_nests_deeper_than(nested(JSON_DEPTH_LIMIT)));
        EXPECT_TRUE(json_nests_deeper_than(nested(JSON_DEPTH_LIMIT + 1)));
        EXPECT_TRUE(json_nests_deeper_than(nested(100'000)));
    }

}
}
