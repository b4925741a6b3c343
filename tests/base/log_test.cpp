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
            // Other text stays as it is: accents, a no-break space, CJK,
            // an emoji, a zero width joiner, backslashes.
            { "caf\u00e9 \u00a0\u4e2d\u6587 \U0001F600\u200d C:\\x",
                "caf\u00e9 \u00a0\u4e2d\u6587 \U0001F600\u200d C:\\x" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(reported(c.text, "exit status 4"), "[links] could not open " + c.written + ": exit status 4\n")
                << c.text;
    }

    // What a terminal or a person could read as something else: bytes that
    // are no UTF-8 (the one-byte CSI 0x9B among them), separators and the
    // bidirectional controls that reorder what follows.
    TEST(Log, TextThatCouldBeReadAsSomethingElseIsEscaped)
    {
        struct Case {
            char const* name;
            std::string text;
            std::string written;
        };
        Case const cases[] = {
            { "a lone byte of C1",
                "run\x9b"
                "2Kx",
                "run\\x9b2Kx" },
            { "a lone continuation byte",
                "a\x80"
                "b",
                "a\\x80b" },
            { "bytes that are never UTF-8", "\xC0\xC1\xF5\xFF", "\\xc0\\xc1\\xf5\\xff" },
            { "a lead byte at the end", "end\xC3", "end\\xc3" },
            { "a cut-short three-byte form",
                "\xE2\x82"
                "x",
                "\\xe2\\x82x" },
            { "an overlong slash", "\xC0\xAF", "\\xc0\\xaf" },
            { "an overlong form of U+009B", "\xE0\x82\x9B", "\\xe0\\x82\\x9b" },
            { "a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80" },
            { "past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
            { "a bad byte before good text", "\xFF\u00e9", "\\xff\u00e9" },
            { "C1 written as UTF-8", "\u0085\u009b\u009f", "\\u0085\\u009b\\u009f" },
            { "DEL, and the first character after C1", "\u007f\u00a0", "\\u007f\u00a0" },
            { "line and paragraph separators",
                "a\u2028"
                "b\u2029",
                "a\\u2028b\\u2029" },
            { "embeddings and overrides", "\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e" },
            { "isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069" },
            { "their neighbours", "\u2027\u202f\u2065\u206a", "\u2027\u202f\u2065\u206a" },
            { "an override that reverses a name", "evil\u202egnp.exe", "evil\\u202egnp.exe" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(reported(c.text, "x"), "[links] could not open " + c.written + ": x\n") << c.name;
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
