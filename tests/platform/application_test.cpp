/*
 * Tests the platform Application two ways: through the shared test host in this process, and
 * through fresh copies of this same test binary. run_child starts /proc/self/exe with
 * TARVO_TEST_HOST_MODE set and collects the child's stdout, stderr and exit code. The tests then
 * compare the lines the child printed with the event order its mode should produce. The
 * second-start test instead spawns the child asynchronously and pumps this process's loop, so this
 * process can answer the child's hand-over and record a Reopen event. The remaining tests call
 * host().application in this process directly.
 */
#include "platform/shell_host.h"

#include "config/permissions.h"
#include "e2e/session.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    // Result of one child run. status stays -1 when the spawn fails or the child does not exit
    // normally.
    struct ChildRun {
        std::string out;
        std::string err;
        int status { -1 };
    };

    // Runs this test program again in one of its child forms and waits for it.
    ChildRun run_child(std::string const& mode, std::vector<std::string> const& extra_environment = {})
    {
        // Starts from a copy of this process's environment, so the child inherits every variable
        // this process has, and sets the mode on top of it.
        char** environment = g_get_environ();
        environment = g_environ_setenv(environment, "TARVO_TEST_HOST_MODE", mode.c_str(), TRUE);
        for (auto const& entry : extra_environment) {
            // Each extra entry is split at its first '=', so "A=b=c" gives name "A" and value
            // "b=c". An entry without '=' yields npos, and npos + 1 wraps to 0, so the whole entry
            // becomes both the name and the value.
            auto const equals = entry.find('=');
            environment = g_environ_setenv(
                environment, entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), TRUE);
        }
        // The child is this same test program. It picks its host mode from the environment, not
        // from arguments, which is why argv holds only the program path.
        char* program = g_file_read_link("/proc/self/exe", nullptr);
        char* argv[] = { program, nullptr };
        char* out = nullptr;
        char* err = nullptr;
        int wait_status = 0;
        ChildRun run;
        GError* error = nullptr;
        // g_spawn_sync blocks until the child exits, capturing both streams. On failure only the
        // GError message is kept and status stays -1.
        if (!g_spawn_sync(
                nullptr, argv, environment, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status, &error)) {
            run.err = error->message;
            g_error_free(error);
        } else {
            run.out = out;
            run.err = err;
            // A child that ends by a signal counts as -1, which no test here expects.
            run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        }
        // out and err are still null when the spawn failed; g_free accepts null.
        g_free(out);
        g_free(err);
        g_free(program);
        g_strfreev(environment);
        return run;
    }

    // In mode "second" the child builds with this process's identifier. It should find this
    // process already running and hand over to it. The test passes only when the child exits with
    // 0 and exactly one more Reopen has been recorded here.
    TEST(Application, SecondStartReopensTheRunningOne)
    {
        // Asynchronous, since this process must answer the second one's call.
        char** environment = g_get_environ();
        environment = g_environ_setenv(environment, "TARVO_TEST_HOST_MODE", "second", TRUE);
        environment = g_environ_setenv(environment, "TARVO_TEST_APP_ID", host().identifier.c_str(), TRUE);
        char* program = g_file_read_link("/proc/self/exe", nullptr);
        char* argv[] = { program, nullptr };
        GPid pid = 0;
        // Counted before the spawn, so the check below looks only at the Reopen this child causes.
        auto reopens_before
            = std::count(host().run_events.begin(), host().run_events.end(), platform::RunEvent::Reopen);
        // G_SPAWN_DO_NOT_REAP_CHILD is required for g_child_watch_add to collect the child's exit
        // status.
        ASSERT_TRUE(
            g_spawn_async(nullptr, argv, environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
        g_free(program);
        g_strfreev(environment);

        int exit_status = -1;
        // The watch stores 0 to 255 on a normal exit and 99 otherwise. That leaves -1 meaning "not
        // finished yet" in the pump condition below.
        g_child_watch_add(
            pid,
            [](GPid, gint status, gpointer data) {
                *static_cast<int*>(data) = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
            },
            &exit_status);
        // Waits for both conditions together, because the exit and the Reopen may arrive in either
        // order while the loop is pumped.
        ASSERT_TRUE(pump_until([&] {
            return exit_status >= 0
                && std::count(host().run_events.begin(), host().run_events.end(), platform::RunEvent::Reopen)
                == reopens_before + 1;
        }));
        EXPECT_EQ(exit_status, 0);
    }

    TEST(Application, RunDeliversItsEventsAndOutlivesItsLastWindow)
    {
        // Status 3 comes from the lifecycle mode calling exit(3) 300 ms after Ready. "setup"
        // before "ready" shows set-up runs first. No "exit" before the timer shows that destroying
        // the only window did not end the run.
        auto run = run_child("lifecycle");
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(run.out, "setup\nready\nexit-requested\nexit\n") << run.err;
    }

    TEST(Application, AQuitFromOutsideEndsTheRunAsAnExitDoes)
    {
        // The last line shows that wait_until, called inside the Exit handler, still ran the task
        // posted just before it.
        auto run = run_child("quit-from-outside");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "ready\nexit-requested\nexit\nserved while waiting\n") << run.err;
    }

    // The display's end, as at the end of a desktop session, while the exit
    // clean-up waits: that wait cannot go back to the loop, so the clean-up
    // runs once more without the display, and to its end.
    TEST(Application, TheDisplayGoingDuringTheExitWaitLeavesTheRestOfTheCleanUpToRun)
    {
        e2e::Session session;
        auto const marker = session.home() / "go-on";
        session.set("TARVO_TEST_HOST_MODE", "exit-wait-without-display");
        session.set("TARVO_TEST_MARKER", marker.string());
        auto const said = [&] { return session.stderr_text(); };
        auto const has_said = [&](std::string const& lines) { return said().find(lines) != std::string::npos; };
        auto child = session.start(std::filesystem::read_symlink("/proc/self/exe"));
        // The first "exit\nwaiting" means the Exit handler is now blocked in wait_until, waiting
        // for the marker file.
        ASSERT_TRUE(e2e::eventually([&] { return has_said("exit\nwaiting\n"); }, 30'000)) << said();

        session.end_display();
        // After the display ends, the expected output gains a second "exit\nwaiting": the clean-up
        // is entered again without the display and reaches the same wait.
        ASSERT_TRUE(e2e::eventually([&] { return has_said("exit\nwaiting\nexit\nwaiting\n"); }, 30'000)) << said();
        // Creating the empty marker file releases the wait. The final check needs "the rest of the
        // clean-up" after both waits.
        std::ofstream(marker).flush();
        EXPECT_EQ(child->wait_for_exit(30'000), 0) << said();
        EXPECT_TRUE(has_said("ready\nexit-requested\nexit\nwaiting\nexit\nwaiting\nthe rest of the clean-up\n"))
            << said();
    }

    TEST(Application, FailedSetupEndsTheProgram)
    {
        auto run = run_child("failing-setup");
        // Exit status 1 with nothing on stdout: the set-up failure ends the program before any run
        // event is printed, and the reason goes to stderr.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Tarvo Test could not start: the set-up failed on purpose"), std::string::npos)
            << run.err;
    }

    TEST(Application, RestartStartsTheProgramAgain)
    {
        TempDir folder;
        // The marker file tells the child whether it is the first run or the relaunched one.
        auto run = run_child("restart", { fmt::format("TARVO_TEST_MARKER={}", (folder / "marker").string()) });
        EXPECT_EQ(run.status, 0) << run.err;
        // Both runs print to the one captured stdout, each going through ready, exit-requested and
        // exit.
        EXPECT_EQ(run.out, "first run\nready\nexit-requested\nexit\nsecond run\nready\nexit-requested\nexit\n")
            << run.err;
    }

    TEST(Application, FoldersFollowTheXdgSettings)
    {
        auto& application = *host().application;
        EXPECT_EQ(application.app_data_dir().value(),
            std::filesystem::path(std::getenv("XDG_DATA_HOME")) / host().identifier);
        // The download folder is expected beside the config folder, e.g.
        // XDG_CONFIG_HOME=/h/.config gives /h/Downloads.
        EXPECT_EQ(application.download_dir().value(),
            std::filesystem::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "Downloads");
        EXPECT_EQ(application.home_dir().value(), std::filesystem::path(g_get_home_dir()));
    }

    TEST(Application, StateIsKeptByType)
    {
        // The type is local to this test, so nothing else can have stored state under it, and the
        // first lookup must return null.
        struct Counter {
            int value;
        };
        auto& application = *host().application;
        EXPECT_EQ(application.state<Counter>(), nullptr);
        application.manage(std::make_shared<Counter>(Counter { 7 }));
        ASSERT_NE(application.state<Counter>(), nullptr);
        EXPECT_EQ(application.state<Counter>()->value, 7);
    }

    TEST(Application, GrantWithAnUnknownPermissionFails)
    {
        // Only the permission name is wrong in this grant, so the error message must name that
        // permission.
        config::CommandGrant grant {
            .identifier = "broken",
            .description = "",
            .windows = { "main" },
            .built_in_pages = true,
            .remote_urls = {},
            .permissions = { "allow-nothing-known" },
        };
        auto added = host().application->add_grant(grant);
        ASSERT_TRUE(added.is_error());
        EXPECT_NE(added.error().message.find("allow-nothing-known"), std::string::npos) << added.error().message;
    }

    TEST(Application, PostRunsLaterOnTheMainLoop)
    {
        bool ran = false;
        // post must queue the task, not run it inline: ran is still false right after the call and
        // turns true only once the loop is pumped.
        host().application->post([&] { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_TRUE(pump_until([&] { return ran; }));
    }

}
}
