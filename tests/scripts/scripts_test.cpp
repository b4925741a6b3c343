// The scripts of the README's commands: what they refuse before they do
// anything, and the order in which the display script stops what it started.

#include "support/eventually.h"
#include "support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment from POSIX; each run copies it as the base of its child's environment.
extern char** environ;

namespace tarvo::testing {
namespace {

    namespace fs = std::filesystem;

    // One run of a script from the source folder, with its own process
    // group, as a terminal starts a command.
    class ScriptRun {
    public:
        // arguments[0] is a script name under the source tree's scripts folder. A change with an
        // empty value removes the variable instead of setting it empty, so a test can unset what
        // it inherits.
        ScriptRun(std::vector<std::string> arguments, std::map<std::string, std::string> const& changes)
        {
            std::map<std::string, std::string> environment;
            for (char** entry = environ; *entry; ++entry) {
                std::string const line = *entry;
                auto const equals = line.find('=');
                // An entry with no '=' is kept as a name with an empty value.
                environment[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
            }
            for (auto const& [name, value] : changes) {
                if (value.empty())
                    environment.erase(name);
                else
                    environment[name] = value;
            }
            // Going through the map gives each name once, in name order, after the changes are
            // applied.
            std::vector<std::string> lines;
            for (auto const& [name, value] : environment)
                lines.push_back(name + "=" + value);

            // The script runs as an argument to bash, so it need not be executable: "run.sh
            // --help" becomes "bash <source>/scripts/run.sh --help".
            arguments[0] = fmt::format("{}/scripts/{}", TARVO_SOURCE_DIR, arguments[0]);
            arguments.insert(arguments.begin(), "bash");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Standard input is /dev/null, so a script that reads sees end of file at once. Output
            // and errors go to files in this run's own folder, which output() and errors() read
            // back.
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, (m_folder / "stdout").c_str(), O_WRONLY | O_CREAT, 0600);
            posix_spawn_file_actions_addopen(&actions, 2, (m_folder / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            // Group 0 makes the child the leader of a new group whose id is its pid, so
            // killpg(m_pid, …) reaches the script and everything it started.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
            // These pointers point into arguments and lines, so both must stay unchanged until
            // posix_spawnp returns.
            auto const argv = pointers(arguments);
            auto const envp = pointers(lines);
            // A failed spawn leaves m_pid at -1, which the destructor skips.
            if (posix_spawnp(&m_pid, "bash", &actions, &attributes, argv.data(), envp.data()) != 0)
                m_pid = -1;
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
        }

        ~ScriptRun()
        {
            // A run that was never seen to end has its whole group killed and reaped, so no script
            // or child outlives the test.
            if (m_pid > 0 && m_status == -1) {
                killpg(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }

        // Ctrl+C at the terminal: SIGINT to the whole foreground group.
        void interrupt() const { killpg(m_pid, SIGINT); }

        // The exit status, or -1 when it has not ended in time.
        int wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30))
        {
            eventually(
                [&] {
                    int status = 0;
                    // Once a status is known, later calls return it without waiting again. waitpid
                    // with WNOHANG returns 0 while the child still runs, so the check is repeated
                    // until the timeout.
                    if (m_status != -1 || waitpid(m_pid, &status, WNOHANG) != m_pid)
                        return m_status != -1;
                    // A death by signal is reported as 128 plus the signal number, as shells do:
                    // SIGINT (2) gives 130.
                    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return true;
                },
                timeout);
            return m_status;
        }

        std::string output() const { return read_file(m_folder / "stdout"); }
        std::string errors() const { return read_file(m_folder / "stderr"); }

    private:
        // The list ends with a null pointer, as argv and envp must. The pointers alias the
        // strings' buffers, so the texts must outlive the list.
        static std::vector<char*> pointers(std::vector<std::string> const& texts)
        {
            std::vector<char*> list;
            for (auto const& text : texts)
                list.push_back(const_cast<char*>(text.c_str()));
            list.push_back(nullptr);
            return list;
        }

        // Created with the run, before the constructor body opens files in it.
        TempDir m_folder;
        pid_t m_pid { -1 };
        int m_status { -1 };
    };

    // Each argument list is a misuse. Each must give status 2, a message starting "usage: " on
    // standard error and nothing on standard output.
    TEST(Scripts, AnArgumentThatIsNoneOfTheScriptsIsRefusedWithItsUsageBeforeAnythingRuns)
    {
        std::vector<std::vector<std::string>> const cases {
            { "run.sh", "--help" },
            { "test.sh", "--help" },
            { "sanitize.sh", "all" },
            { "fuzz.sh", "--help" },
            { "with-display.sh" },
            { "with-display.sh", "--help" },
            { "with-display.sh", "-x", "true" },
            { "build.sh", "--help" },
            { "install-deps.sh", "run", "test" },
        };
        for (auto const& arguments : cases) {
            ScriptRun run(arguments, {});
            auto const what = fmt::format("{}", fmt::join(arguments, " "));
            EXPECT_EQ(run.wait_for_exit(), 2) << what;
            EXPECT_TRUE(run.errors().starts_with("usage: ")) << what << ": " << run.errors();
            EXPECT_EQ(run.output(), "") << what;
        }
    }

    TEST(Scripts, TheRunCommandRefusesAServicePortThatLeavesNoPortForTheUpdateService)
    {
        // Non-numbers, zero, a negative, values above 65534 (65535 leaves no next port), a leading
        // zero and a number beyond any integer type are all refused.
        for (std::string const port : { "abc", "0", "-1", "70000", "65535", "08765", "123456789012345678901" }) {
            // TARVO_AI_URL is unset by its empty change, so whatever value the test inherits does
            // not reach the script.
            ScriptRun run({ "run.sh" }, { { "TARVO_SERVICE_PORT", port }, { "TARVO_AI_URL", "" } });
            EXPECT_EQ(run.wait_for_exit(), 2) << port;
            EXPECT_EQ(run.errors(),
                fmt::format("TARVO_SERVICE_PORT is \"{}\", which is not a port number from 1 to 65534: the stand-in "
                            "service takes that port and its update service the next one.\n",
                    port));
            EXPECT_EQ(run.output(), "") << port;
        }
    }

    TEST(Scripts, CtrlCEndsTheCommandFirstAndStopsItsBusAndDisplayOnlyOnceItHasEnded)
    {
        // The command writes its marker files here; the folder is passed as $0 after the -c text.
        TempDir folder;
        // The command takes a second to end and looks meanwhile whether its
        // display and its session bus are still there.
        auto const command = R"sh(
            trap 'sleep 1
                  seen=""
                  xdotool getdisplaygeometry >/dev/null 2>&1 && seen="display"
                  dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
                      org.freedesktop.DBus.GetId >/dev/null 2>&1 && seen="$seen bus"
                  echo "$seen" > "$0/ended"
                  exit 0' TERM
            printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" > "$0/started.part"
            mv "$0/started.part" "$0/started"
            while :; do sleep 0.1; done)sh";
        // The inherited session bus address is removed, so the address the command records is the
        // one the script's environment gives it.
        ScriptRun run({ "with-display.sh", "bash", "-c", command, folder.path().string() },
            { { "TARVO_FORCE_XVFB", "1" }, { "DBUS_SESSION_BUS_ADDRESS", "" } });
        // The command writes started.part and then renames it, so "started" appears whole; waiting
        // for it also means the trap is set before the interrupt.
        ASSERT_TRUE(eventually([&] { return fs::exists(folder / "started"); })) << run.errors();
        auto bus = read_file(folder / "started");
        // Drops the newline that printf wrote after the address.
        bus.pop_back();

        run.interrupt();
        // The script itself must end as if by SIGINT, with 130.
        EXPECT_EQ(run.wait_for_exit(), 130) << run.errors();
        ASSERT_TRUE(fs::exists(folder / "ended")) << "the script ended before its command";
        // "display bus" means both still answered during the trap's second-long wait, so neither
        // was stopped before the command ended.
        EXPECT_EQ(read_file(folder / "ended"), "display bus\n");
        auto const ask_bus = fmt::format("dbus-send '--bus={}' --dest=org.freedesktop.DBus --print-reply "
                                         "/org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1",
            bus);
        // Once the script has ended, the recorded bus must no longer answer, so dbus-send returns
        // nonzero.
        EXPECT_NE(std::system(ask_bus.c_str()), 0) << "the session bus stops afterwards";
    }

    TEST(Scripts, TheDisplayScriptEndsWithItsCommandsStatus)
    {
        // "--" ends the script's own arguments, so "sh -c 'exit 3'" is the command whose status
        // must come back.
        ScriptRun run({ "with-display.sh", "--", "sh", "-c", "exit 3" }, { { "TARVO_FORCE_XVFB", "1" } });
        EXPECT_EQ(run.wait_for_exit(), 3) << run.errors();
    }

}
}
