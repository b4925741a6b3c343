#include "platform/shell.h"

#include "support/stand_in_link_opener.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    using platform::open_with_system;

    // A stand-in xdg-open first on PATH for the length of a test.
    class LinkOpenerTest : public ::testing::Test {
    protected:
        void install_opener(std::string const& body) { m_opener.install(body); }
        std::filesystem::path record() const { return m_opener.folder() / "record"; }

        StandInLinkOpener m_opener;
    };

    TEST_F(LinkOpenerTest, HandsTheUrlOverAsOneArgumentAndWaits)
    {
        install_opener(
            "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$(dirname \"$0\")/record\"\n"
            "test -t 0 && echo tty >> \"$(dirname \"$0\")/record\"\necho noise; echo noise >&2\n");
        std::string const url = "https://example.test/a b?q=1;touch /tmp/x&y=$(id)";
        auto result = open_with_system(url);
        ASSERT_TRUE(result.is_ok()) << result.error().message;
        EXPECT_EQ(read_file(record()), "[" + url + "]\n");
    }

    TEST_F(LinkOpenerTest, FailuresAreDescribed)
    {
        install_opener("exit 4\n");
        auto failed = open_with_system("https://example.test/");
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(failed.error().message, "xdg-open exited with status 4");

        install_opener("kill -TERM $$\n");
        auto killed = open_with_system("https://example.test/");
        ASSERT_TRUE(killed.is_error());
        EXPECT_EQ(killed.error().message, "xdg-open was ended by signal 15");
    }

    TEST_F(LinkOpenerTest, MissingOpenerIsAnError)
    {
        setenv("PATH", m_opener.folder().c_str(), 1);
        auto result = open_with_system("https://example.test/");
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, "xdg-open could not be started: No such file or directory");
    }

    TEST_F(LinkOpenerTest, TextThatWouldReadAsAnOptionIsRefused)
    {
        install_opener("touch \"$(dirname \"$0\")/record\"\n");
        for (char const* url : { "--help", "-x", "" }) {
            auto result = open_with_system(url);
            EXPECT_TRUE(result.is_error()) << url;
        }
        EXPECT_FALSE(std::filesystem::exists(record()));
    }

}
}
