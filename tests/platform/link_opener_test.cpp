#include "platform/shell.h"

#include "support/main_context.h"
#include "support/stand_in_link_opener.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tarvo::testing {
namespace {

    using platform::open_with_system;

    // A stand-in xdg-open first on PATH for the length of a test.
    class LinkOpenerTest : public ::testing::Test {
    protected:
        void install_opener(std::string const& body) { m_opener.install(body); }
        std::filesystem::path folder() const { return m_opener.folder(); }
        std::filesystem::path record() const { return folder() / "record"; }

        // Opens `url` and runs the main loop until the opener has ended.
        Result<void> open_and_wait(std::string const& url)
        {
            std::optional<Result<void>> ended;
            open_with_system(url, [&](Result<void> result) { ended = std::move(result); });
            if (!loop_until([&] { return ended.has_value(); }))
                return Error("the opener never ended");
            return *ended;
        }

        StandInLinkOpener m_opener;
    };

    TEST_F(LinkOpenerTest, HandsTheUrlOverAsOneArgument)
    {
        install_opener(
            "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$(dirname \"$0\")/record\"\n"
            "test -t 0 && echo tty >> \"$(dirname \"$0\")/record\"\necho noise; echo noise >&2\n");
        std::string const url = "https://example.test/a b?q=1;touch /tmp/x&y=$(id)";
        auto result = open_and_wait(url);
        ASSERT_TRUE(result.is_ok()) << result.error().message;
        EXPECT_EQ(read_file(record()), "[" + url + "]\n");
    }

    TEST_F(LinkOpenerTest, TheMainLoopRunsOnWhileTheOpenerDoes)
    {
        // Like xdg-open running a browser in the foreground: it lasts until
        // told to go (or gives up after half a minute, failing the test).
        install_opener("dir=\"$(dirname \"$0\")\"; touch \"$dir/started\"; n=0\n"
                       "while [ ! -e \"$dir/go\" ]; do n=$((n + 1)); [ $n -gt 600 ] && exit 3; sleep 0.05; done\n");
        std::optional<Result<void>> ended;
        open_with_system("https://example.test/", [&](Result<void> result) { ended = std::move(result); });

        bool answered = false;
        g_idle_add(
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &answered);
        ASSERT_TRUE(loop_until([&] { return answered && std::filesystem::exists(folder() / "started"); }));
        EXPECT_FALSE(ended.has_value());

        std::ofstream(folder() / "go").flush();
        ASSERT_TRUE(loop_until([&] { return ended.has_value(); }));
        EXPECT_TRUE(ended->is_ok()) << ended->error().message;
    }

    TEST_F(LinkOpenerTest, FailuresAreDescribed)
    {
        struct Case {
            char const* body;
            char const* message;
        };
        for (auto const& [body, message] : std::vector<Case> {
                 { "exit 4\n", "xdg-open exited with status 4" },
                 { "kill -TERM $$\n", "xdg-open was ended by signal 15" },
             }) {
            install_opener(body);
            auto failed = open_and_wait("https://example.test/");
            ASSERT_TRUE(failed.is_error()) << body;
            EXPECT_EQ(failed.error().message, message);
        }
    }

    TEST_F(LinkOpenerTest, MissingOpenerIsAnError)
    {
        setenv("PATH", folder().c_str(), 1);
        auto result = open_and_wait("https://example.test/");
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, "xdg-open could not be started: No such file or directory");
    }

    TEST_F(LinkOpenerTest, TextThatWouldReadAsAnOptionIsRefused)
    {
        install_opener("touch \"$(dirname \"$0\")/record\"\n");
        for (char const* url : { "--help", "-x", "" }) {
            auto result = open_and_wait(url);
            EXPECT_TRUE(result.is_error()) << url;
        }
        EXPECT_FALSE(std::filesystem::exists(record()));
    }

}
}
