/*
 * Checks the embedded page scripts against the JavaScript sources and checks how the builders
 * assemble them. Each embedded constant must equal its file on disk byte for byte. Each runnable
 * script must be the helpers, a newline, then its own text with every slot filled. Typed text must
 * reach the script as a printable-ASCII JSON string literal. The wrapper must splice a script in
 * at its one slot, leaving the text around it untouched.
 */
#include "agent/browser/page_scripts.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tarvo::agent::browser {
namespace {

    // Reads the named file from the directory given by TARVO_PAGE_SCRIPT_DIR in binary mode, so
    // line endings are compared as they are stored; a file that cannot be opened yields no bytes
    // and so shows up as a mismatch below.
    std::string source_of(char const* name)
    {
        std::ifstream file(std::string(TARVO_PAGE_SCRIPT_DIR) + "/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // A mismatch here means an embedded copy has drifted from its source file.
    TEST(PageScripts, EmbeddedByteForByte)
    {
        EXPECT_EQ(EVAL_WRAPPER, source_of("eval_wrapper.js"));
        EXPECT_EQ(PAGE_HELPERS, source_of("page_helpers.js"));
        EXPECT_EQ(READ_PAGE, source_of("read_page.js"));
        EXPECT_EQ(CLICK_ELEMENT, source_of("click_element.js"));
        EXPECT_EQ(TYPE_INTO, source_of("type_into.js"));
        EXPECT_EQ(DESCRIBE_ELEMENT, source_of("describe_element.js"));
        EXPECT_TRUE(PAGE_HELPERS.starts_with("\n"));
    }

    // Each builder is called with ref 7; whatever slots a script has, @REF@ must never survive
    // into the result.
    TEST(PageScripts, EveryRunIsTheHelpersThenItsOwnText)
    {
        std::string const helpers = std::string(PAGE_HELPERS) + "\n";
        for (auto const& script : { read_script(), click_script(7), type_script(7, "x", true), describe_script(7) }) {
            EXPECT_TRUE(script.starts_with(helpers));
            EXPECT_EQ(script.find("@REF@"), std::string::npos);
        }
        // read_script has no slots to fill, so it is exactly the helpers, the newline and
        // READ_PAGE.
        EXPECT_EQ(read_script(), helpers + std::string(READ_PAGE));
        // The ref is written out in full decimal digits even at the largest std::int64_t value.
        EXPECT_NE(click_script(9223372036854775807).find("const number = 9223372036854775807;"), std::string::npos);
        EXPECT_NE(describe_script(12).find("tarvoFind(12)"), std::string::npos);
        EXPECT_NE(type_script(3, "", false).find("const submit = false;"), std::string::npos);
        EXPECT_NE(type_script(3, "", true).find("const submit = true;"), std::string::npos);
        // Typing into a password field is refused unless said otherwise.
        EXPECT_NE(type_script(3, "", false).find("const passwordApproved = false;"), std::string::npos);
        // The fourth argument approves typing into a password field.
        EXPECT_NE(type_script(3, "", false, true).find("const passwordApproved = true;"), std::string::npos);
    }

    TEST(PageScripts, TypedTextIsAnAsciiStringLiteral)
    {
        struct Case {
            std::string text;
            std::string expected; // what the page's string holds, as UTF-8
        };
        // Each case gives raw UTF-8 input and the string the page should end up holding, which
        // differs from the input only where the input is not valid UTF-8.
        for (auto const& [text, expected] : std::vector<Case> {
                 { "plain", "plain" },
                 { "quote \" backslash \\ newline \n tab \t", "quote \" backslash \\ newline \n tab \t" },
                 { "</script><!-- ${x} `y`", "</script><!-- ${x} `y`" },
                 { "line\xe2\x80\xa8separator \xf0\x9f\x98\x80", "line\xe2\x80\xa8separator \xf0\x9f\x98\x80" },
                 // Slot names inside the text stay text.
                 { "@SUBMIT@ @TEXT@ @REF@ @PASSWORD_APPROVED@", "@SUBMIT@ @TEXT@ @REF@ @PASSWORD_APPROVED@" },
                 { "bad \xff byte", "bad \xef\xbf\xbd byte" },
             }) {
            auto const script = type_script(5, text, false);
            // The search starts after the helpers, so a "const text = " inside PAGE_HELPERS cannot
            // be taken for the literal; the literal runs up to the next ";\n".
            auto const start = script.find("const text = ", PAGE_HELPERS.size());
            ASSERT_NE(start, std::string::npos);
            auto const literal_start = start + std::string_view("const text = ").size();
            auto const literal = script.substr(literal_start, script.find(";\n", literal_start) - literal_start);
            // Every byte must lie in 0x20..0x7e, so quotes, controls, line separators and all
            // non-ASCII text must have been escaped rather than copied.
            for (char c : literal)
                EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) << literal;
            // Parsing the literal as JSON must give back the expected text, which shows the
            // escaping is JSON-compatible and loses nothing.
            EXPECT_EQ(nlohmann::json::parse(literal), expected);
            EXPECT_NE(script.find("const submit = false;"), std::string::npos);
            EXPECT_NE(script.find("const number = 5;"), std::string::npos);
            EXPECT_NE(script.find("const passwordApproved = false;"), std::string::npos);
        }
    }

    TEST(PageScripts, WrapperTakesTheScriptAsAFunctionBody)
    {
        // The body itself contains the slot name, which must be left alone: the slot is filled
        // once, not rescanned.
        auto const wrapped = wrap_script("return 1; // @SCRIPT@");
        auto const slot = EVAL_WRAPPER.find("@SCRIPT@");
        ASSERT_NE(slot, std::string_view::npos);
        EXPECT_EQ(wrapped,
            std::string(EVAL_WRAPPER.substr(0, slot)) + "return 1; // @SCRIPT@"
                + std::string(EVAL_WRAPPER.substr(slot + 8)));
        // The slot is followed by a newline before the closing brace, so a body ending in a //
        // comment cannot comment out the brace.
        EXPECT_TRUE(EVAL_WRAPPER.substr(slot + 8).starts_with("\n}"));
    }

}
}
