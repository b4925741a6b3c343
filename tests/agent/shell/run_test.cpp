#include "agent/shell/shell.h"

#include "support/process_state.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvo::agent {

// Shows a mismatched Outcome field by field rather than as bytes.
void PrintTo(Outcome const& outcome, std::ostream* out)
{
    *out << "{ output: \"" << outcome.output << "\", summary: \"" << outcome.summary << "\", error: \"" << outcome.error
         << "\", ok: " << outcome.ok << ", stopped: " << outcome.stopped << " }";
}

}

namespace tarvo::agent::shell {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    using testing::TempDir;

    std::string repeated(char c, std::size_t count) { return std::string(count, c); }

    // Runs commands through a stand-in login shell that insists on "-l -c command" and then runs the command in
    // /bin/sh, so that the machine's own shell profile cannot change what the commands print.
    class ShellRunTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_shell = m_folder.write("login-shell",
                "#!/bin/sh\n"
                "[ $# -eq 3 ] && [ \"$1\" = -l ] && [ \"$2\" = -c ] || { echo \"bad arguments: $*\" >&2; exit 99; }\n"
                "exec /bin/sh -c \"$3\"\n");
            fs::permissions(m_shell, fs::perms::owner_all);
            // Processes orphaned by a kill come to this test, which can then reap them and see them gone.
            prctl(PR_SET_CHILD_SUBREAPER, 1);
        }

        Outcome run_command(std::string command, std::chrono::seconds timeout = 20s)
        {
            return run(CommandRequest { std::move(command), m_folder.path(), timeout }, m_cancel, m_shell.string());
        }

        // Starts a thread that sets the cancel flag once `file` has been written.
        std::thread cancel_once_written(fs::path file)
        {
            return std::thread([this, file] {
                while (testing::read_pid(file) <= 0)
                    std::this_thread::sleep_for(10ms);
                m_cancel = true;
            });
        }

        // Starts a thread that sets the cancel flag once the process whose id `file` holds has ended.
        std::thread cancel_once_ended(fs::path file)
        {
            return std::thread([this, file] {
                while (!testing::process_gone(testing::read_pid(file)))
                    std::this_thread::sleep_for(10ms);
                m_cancel = true;
            });
        }

        // Whether the process has gone within a few seconds; an orphan that has come to this test is reaped.
        static bool ends_soon(pid_t pid)
        {
            for (auto const give_up = Clock::now() + 5s; Clock::now() < give_up; std::this_thread::sleep_for(10ms)) {
                ::waitpid(pid, nullptr, WNOHANG);
                if (::kill(pid, 0) != 0 && errno == ESRCH)
                    return true;
            }
            return false;
        }

        TempDir m_folder;
        fs::path m_shell;
        std::atomic<bool> m_cancel { false };
    };

    TEST_F(ShellRunTest, ReportsHowTheCommandEnded)
    {
        struct Case {
            std::string command;
            std::string output;
            std::string summary;
        };
        Case const cases[] = {
            { "true", "Exit code: 0\n(no output)", "Exit code 0" },
            { "echo oops >&2; exit 2", "Exit code: 2\n--- errors ---\noops", "Exit code 2" },
            { "echo out; echo err >&2", "Exit code: 0\n--- output ---\nout\n--- errors ---\nerr", "Exit code 0" },
            { "printf '  both ends \\n\\n\\t \\n'; exit 255", "Exit code: 255\n--- output ---\n  both ends",
                "Exit code 255" },
            { "printf ' \\n\\n'; printf '\\t' >&2", "Exit code: 0\n(no output)", "Exit code 0" },
            { "printf 'a\\377b'",
                "Exit code: 0\n--- output ---\na\xEF\xBF\xBD"
                "b",
                "Exit code 0" },
            { "cat; echo read-nothing", "Exit code: 0\n--- output ---\nread-nothing", "Exit code 0" },
            { "echo last words; kill -KILL $$", "Ended by a signal\n--- output ---\nlast words", "Ended by a signal" },
        };
        for (auto const& test : cases) {
            auto const outcome = run_command(test.command);
            EXPECT_EQ(outcome, Outcome::success(test.output, test.summary)) << test.command;
        }
    }

    TEST_F(ShellRunTest, RunsInTheFolderWithThePlainTextEnvironment)
    {
        ::setenv("TERM", "xterm-256color", 1);
        auto const outcome = run_command(
            "echo \"$TERM $NO_COLOR $PAGER $GIT_PAGER $GIT_TERMINAL_PROMPT $TARVO_AI\"; env | grep -c '^TERM='; pwd");
        EXPECT_EQ(outcome.output, "Exit code: 0\n--- output ---\ndumb 1 cat cat 0 1\n1\n" + m_folder.path().string());
    }

    TEST_F(ShellRunTest, LeaksNoDescriptorIntoTheCommand)
    {
        int const inherited = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(inherited, 0);
        auto const outcome
            = run_command(fmt::format("[ -e /proc/self/fd/{} ] && echo leaked || echo closed", inherited));
        ::close(inherited);
        EXPECT_EQ(outcome.output, "Exit code: 0\n--- output ---\nclosed");
    }

    TEST_F(ShellRunTest, UsesThePersonsLoginShell)
    {
        // The person's shell, but a home of the test's own: a profile of the
        // machine's (which may wait on locks of its own tools) stays out.
        setenv("HOME", m_folder.path().c_str(), 1);
        auto const outcome = run(CommandRequest { "echo from-login-shell", m_folder.path(), 20s }, m_cancel);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.summary, "Exit code 0");
        EXPECT_NE(outcome.output.find("from-login-shell"), std::string::npos) << outcome.output;
    }

    TEST_F(ShellRunTest, KillsTheCommandAtItsTimeout)
    {
        auto const started = Clock::now();
        auto const outcome = run_command("echo started; sleep 30", 1s);
        EXPECT_LT(Clock::now() - started, 10s);
        EXPECT_EQ(outcome,
            Outcome::success(
                "Stopped after 1 seconds: it ran past its timeout.\n--- output ---\nstarted", "Timed out after 1 s"));
    }

    TEST_F(ShellRunTest, CancelKillsTheWholeGroup)
    {
        auto const pid_file = m_folder / "grandchild.pid";
        auto canceller = cancel_once_written(pid_file);
        auto const started = Clock::now();
        auto const outcome
            = run_command(fmt::format("echo working; sleep 30 & echo $! > '{}'; wait", pid_file.string()));
        canceller.join();
        EXPECT_LT(Clock::now() - started, 10s);
        EXPECT_EQ(outcome,
            Outcome::success("Stopped by the person before it finished.\n--- output ---\nworking", "Stopped", true));
        EXPECT_TRUE(ends_soon(testing::read_pid(pid_file)));
    }

    TEST_F(ShellRunTest, ACancelSetBeforeTheStartStartsNothing)
    {
        auto const marker = m_folder / "ran";
        m_cancel = true;
        auto const outcome = run_command(fmt::format("touch '{}'", marker.string()));
        EXPECT_EQ(outcome, Outcome::stopped_before_start());
        EXPECT_TRUE(outcome.stopped);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(fs::exists(marker));
    }

    TEST_F(ShellRunTest, KeepsTheFirstFourMebibytesOfAStream)
    {
        auto const outcome = run_command("head -c 5000000 /dev/zero | tr '\\0' a; echo ran-to-the-end >&2");
        EXPECT_EQ(outcome.output,
            "Exit code: 0\n--- output ---\n" + repeated('a', 6'000) + "\n[… 4182304 characters cut …]\n"
                + repeated('a', 6'000) + "\n--- errors ---\nran-to-the-end");
    }

    TEST_F(ShellRunTest, CutsAStreamOfMoreThan12200Characters)
    {
        EXPECT_EQ(run_command("head -c 12200 /dev/zero | tr '\\0' x").output,
            "Exit code: 0\n--- output ---\n" + repeated('x', 12'200));
        EXPECT_EQ(run_command("head -c 12201 /dev/zero | tr '\\0' x >&2").output,
            "Exit code: 0\n--- errors ---\n" + repeated('x', 6'000) + "\n[… 201 characters cut …]\n"
                + repeated('x', 6'000));
    }

    // The child exits at once and leaves a process that holds its pipes open: the time-out or a stop still ends the
    // run and kills that process, and the report gives the child's own exit code.
    TEST_F(ShellRunTest, BackgroundProcessHoldingAPipeEndsAtALimit)
    {
        struct Case {
            std::chrono::seconds timeout;
            bool cancel;
            Outcome expected;
        };
        Case const cases[] = {
            { 1s, false, Outcome::success("Exit code: 3\n--- output ---\nbefore", "Exit code 3") },
            { 20s, true, Outcome::success("Exit code: 3\n--- output ---\nbefore", "Exit code 3", true) },
        };
        for (auto const& test : cases) {
            m_cancel = false;
            auto const shell_pid_file = m_folder / "shell.pid";
            auto const background_pid_file = m_folder / "background.pid";
            fs::remove(shell_pid_file);
            std::thread canceller;
            if (test.cancel)
                canceller = cancel_once_ended(shell_pid_file);
            auto const started = Clock::now();
            auto const outcome
                = run_command(fmt::format("echo before; sleep 30 & echo $! > '{}'; echo $$ > '{}'; exit 3",
                                  background_pid_file.string(), shell_pid_file.string()),
                    test.timeout);
            if (canceller.joinable())
                canceller.join();
            EXPECT_LT(Clock::now() - started, 10s);
            EXPECT_EQ(outcome, test.expected) << test.cancel;
            EXPECT_TRUE(ends_soon(testing::read_pid(background_pid_file)));
        }
    }

    TEST_F(ShellRunTest, ProcessThatLeftTheGroupDoesNotHoldTheRunUp)
    {
        auto const pid_file = m_folder / "escaped.pid";
        auto const started = Clock::now();
        auto const outcome = run_command(fmt::format("setsid sleep 30 & echo $! > '{}'", pid_file.string()), 1s);
        EXPECT_LT(Clock::now() - started, 10s);
        EXPECT_EQ(outcome.summary, "Exit code 0");
        auto const escaped = testing::read_pid(pid_file);
        ASSERT_GT(escaped, 0);
        ::kill(escaped, SIGKILL);
        EXPECT_TRUE(ends_soon(escaped));
    }

    TEST_F(ShellRunTest, ReportsACommandThatCannotStart)
    {
        auto const missing_folder
            = run(CommandRequest { "true", m_folder / "missing", 20s }, m_cancel, m_shell.string());
        EXPECT_EQ(missing_folder, Outcome::failure("The command couldn't be started: No such file or directory"));
        auto const missing_shell
            = run(CommandRequest { "true", m_folder.path(), 20s }, m_cancel, (m_folder / "no-shell").string());
        EXPECT_EQ(missing_shell, Outcome::failure("The command couldn't be started: No such file or directory"));
    }

}
}
