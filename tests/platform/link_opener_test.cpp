#include "platform/shell.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    using platform::open_with_system;

    // Puts a stand-in xdg-open first on PATH for the length of a test.
    class LinkOpenerTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
            setenv("PATH", (m_folder.path().string() + ":" + m_old_path).c_str(), 1);
        }
        void TearDown() override { setenv("PATH", m_old_path.c_str(), 1); }

        void install_opener(std::string const& body)
        {
            auto const path = m_folder.write("xdg-open", "#!/bin/sh\n" + body);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        std::filesystem::path record() const { return m_folder / "record"; }

        TempDir m_folder;
        std::string m_old_path;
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
        setenv("PATH", m_folder.path().c_str(), 1);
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
