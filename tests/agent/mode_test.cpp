#include "agent/mode.h"

#include <gtest/gtest.h>

namespace tarvo::agent {
namespace {

    TEST(Mode, OnlyTheExactWordsAreModes)
    {
        for (auto const mode : { Mode::Chat, Mode::Auto, Mode::Manual })
            EXPECT_EQ(parse_mode(mode_text(mode)), mode);
        for (auto const* text : { "Manual", "AUTO", " chat", "chat ", "", "manual\n", "automatic" })
            EXPECT_EQ(parse_mode(text), std::nullopt) << text;
        EXPECT_EQ(DEFAULT_MODE, Mode::Auto);
    }

    TEST(Mode, TheStricterOfTwoWins)
    {
        struct Case {
            Mode a, b, stricter;
        };
        Case const cases[] = {
            { Mode::Auto, Mode::Manual, Mode::Manual },
            { Mode::Manual, Mode::Auto, Mode::Manual },
            { Mode::Manual, Mode::Chat, Mode::Chat },
            { Mode::Chat, Mode::Auto, Mode::Chat },
            { Mode::Auto, Mode::Auto, Mode::Auto },
        };
        for (auto const& c : cases)
            EXPECT_EQ(stricter(c.a, c.b), c.stricter) << mode_text(c.a) << " " << mode_text(c.b);
    }

}
}
