#include "base/log.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tarvo {
namespace {

    std::string traced(char const* value)
    {
        if (value)
            setenv("TARVO_AI_LOG", value, 1);
        else
            unsetenv("TARVO_AI_LOG");
        ::testing::internal::CaptureStderr();
        log("step {} claimed", 42);
        report("[links] could not open {}: {}", "https://a.example/", "exit status 4");
        std::string const written = ::testing::internal::GetCapturedStderr();
        unsetenv("TARVO_AI_LOG");
        return written;
    }

    TEST(Log, TraceLinesFollowTheVariableOnEveryLine)
    {
        struct Case {
            char const* value;
            char const* expected;
        };
        Case const cases[] = {
            { nullptr, "[links] could not open https://a.example/: exit status 4\n" },
            { "", "[tarvo-ai] step 42 claimed\n[links] could not open https://a.example/: exit status 4\n" },
            { "0", "[tarvo-ai] step 42 claimed\n[links] could not open https://a.example/: exit status 4\n" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(traced(c.value), c.expected) << (c.value ? c.value : "(absent)");
    }

    std::string reported(auto const&... arguments)
    {
        ::testing::internal::CaptureStderr();
        report("[links] could not open {}: {}", arguments...);
        return ::testing::internal::GetCapturedStderr();
    }

    TEST(Log, OutsideTextCannotWriteALineOfItsOwn)
    {
        struct Case {
            std::string text;
            std::string written;
        };
        Case const cases[] = {
            { "a\n[tarvo-ai] forged", "a\\n[tarvo-ai] forged" },
            { "a\r\n[updates] forged", "a\\r\\n[updates] forged" },
            { "tab\there", "tab\\there" },
            // A terminal's escape sequence, DEL, and the one-character CSI of C1.
            { "\x1b[2Kwiped", "\\u001b[2Kwiped" },
            { "del\x7f", "del\\u007f" },
            { "csi\u009b2K", "csi\\u009b2K" },
            { std::string("nul\0end", 7), "nul\\u0000end" },
            // Text that is no control character stays as it is: other
            // characters, backslashes, and bytes that are not UTF-8.
            { "caf\u00e9 \u00a0\u2028 C:\\x \xC2 \xFF", "caf\u00e9 \u00a0\u2028 C:\\x \xC2 \xFF" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(reported(c.text, "exit status 4"), "[links] could not open " + c.written + ": exit status 4\n")
                << c.text;
    }

    TEST(Log, EveryKindOfArgumentIsEscapedAndTheFormatTextIsNot)
    {
        std::string const text = "x\ny";
        char const* pointer = "p\nq";
        EXPECT_EQ(reported(text, pointer), "[links] could not open x\\ny: p\\nq\n");
        EXPECT_EQ(reported(std::string_view(text), '\n'), "[links] could not open x\\ny: \\n\n");
        EXPECT_EQ(reported(std::filesystem::path("/tmp/a\nb").string(), 4), "[links] could not open /tmp/a\\nb: 4\n");

        // Format specs still reach each argument's own formatter.
        ::testing::internal::CaptureStderr();
        report("[{:>5}] {:.2f} {:#x} {:<4}|", "a\n", 2.5, 255, true);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[  a\\n] 2.50 0xff true|\n");

        // The program's own text may hold what outside text may not.
        setenv("TARVO_AI_LOG", "", 1);
        ::testing::internal::CaptureStderr();
        log("line\tone {}", "two\tthree");
        unsetenv("TARVO_AI_LOG");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tarvo-ai] line\tone two\\tthree\n");
    }

}
}
