#include "agent/shell/shell.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace tarvo::agent::shell {
namespace {

    std::string repeated(std::string_view piece, std::size_t count)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    }

    TEST(Shorten, KeepsTextOfAtMost12200Characters)
    {
        // Two-byte characters: the limit counts characters, not bytes.
        auto const text = repeated("é", 12'200);
        EXPECT_EQ(shorten(text), text);
        EXPECT_EQ(shorten(""), "");
    }

    TEST(Shorten, CutsTheMiddleOfLongerText)
    {
        auto const text = repeated("a", 6'000) + repeated("é", 201) + repeated("z", 6'000);
        EXPECT_EQ(shorten(text), repeated("a", 6'000) + "\n[… 201 characters cut …]\n" + repeated("z", 6'000));
    }

    TEST(Reader, KeepsAtMostFourMebibytesAndDrainsTheRest)
    {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::size_t const written = MAX_KEPT_BYTES + 1'000'000;
        std::thread writer([&] {
            std::string const chunk(100'000, 'x');
            for (std::size_t sent = 0; sent < written; sent += chunk.size())
                ASSERT_EQ(::write(ends[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
            ::close(ends[1]);
        });
        auto const kept = reader(FileDescriptor(ends[0]));
        writer.join();
        EXPECT_EQ(kept.size(), MAX_KEPT_BYTES);
        EXPECT_EQ(kept.find_first_not_of('x'), std::string::npos);
    }

    TEST(Reader, GivesUpWhenToldToStop)
    {
        int ends[2], stop[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::pipe(stop), 0);
        ASSERT_EQ(::write(ends[1], "early", 5), 5);
        std::string kept;
        std::thread reading([&] { kept = reader(FileDescriptor(ends[0]), stop[0]); });
        // The write end stays open: without the stop the reader would wait for ever. Stop only once the early bytes
        // have been read.
        int waiting = 1;
        while (::ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::write(stop[1], "!", 1), 1);
        reading.join();
        EXPECT_EQ(kept, "early");
        for (int fd : { ends[1], stop[0], stop[1] })
            ::close(fd);
    }

    TEST(LoginShell, UsesTheShellsItKnowsAndShOtherwise)
    {
        struct Case {
            std::string_view entry;
            std::string_view expected;
        };
        Case const cases[] = {
            { "/bin/bash", "/bin/bash" },
            { "/usr/bin/zsh", "/usr/bin/zsh" },
            { "/bin/sh", "/bin/sh" },
            { "/bin/dash", "/bin/dash" },
            { "/bin/ksh", "/bin/ksh" },
            { "/usr/local/bin/fish", "/usr/local/bin/fish" },
            { "/usr/bin/tcsh", "/bin/sh" },
            { "/usr/sbin/nologin", "/bin/sh" },
            { "/bin/bash5", "/bin/sh" },
            { "bash", "/bin/sh" },
            { "", "/bin/sh" },
        };
        for (auto const& test : cases)
            EXPECT_EQ(login_shell_for(test.entry), test.expected) << test.entry;
    }

}
}
