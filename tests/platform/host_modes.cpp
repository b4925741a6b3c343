/*
 * Implements the child forms of the platform test program, chosen by run_host_mode from the mode
 * name. Most forms build an Application under an identifier made from their own process id and run
 * it with a hook that prints each run event as one stdout line. The parent tests compare that
 * printed sequence and the exit status. run is marked noreturn, so control leaves a mode either
 * through Builder::run or through std::exit(2) when the build failed.
 */
#include "platform/host_modes.h"

#include "platform/shell.h"
#include "platform/test_assets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

namespace tarvo::testing {

namespace {

    using platform::Application;
    using platform::Builder;
    using platform::RunEvent;

    // Flushed at once, so each line is already written when the process ends.
    void say(std::string const& line)
    {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    char const* event_name(RunEvent event)
    {
        switch (event) {
        case RunEvent::Ready:
            return "ready";
        case RunEvent::ExitRequested:
            return "exit-requested";
        case RunEvent::Exit:
            return "exit";
        case RunEvent::Reopen:
            return "reopen";
        }
        // Reached only for a value outside the four named events.
        return "?";
    }

    // The pid makes each child's identifier differ from the parent's and from other children's.
    std::string own_identifier() { return fmt::format("org.tarvo.PlatformTest.child{}", getpid()); }

    [[noreturn]] void run(Result<std::shared_ptr<Application>> built, platform::RunEventHook hook)
    {
        // A failed build prints "build failed" and exits with 2. failing_setup expects status 1
        // and empty stdout, so a set-up error does not come back here as a failed build.
        if (built.is_error()) {
            say(fmt::format("build failed: {}", built.error().message));
            std::exit(2);
        }
        Builder::run(built.release_value(), std::move(hook));
    }

    // Builds with the identifier of a running test program: the build hands
    // over and ends this process before it returns.
    int second_start()
    {
        // TARVO_TEST_APP_ID holds the parent's identifier. If the build returns at all, the
        // hand-over did not happen, and status 2 fails the parent's check for 0.
        auto built = Builder().build(test_context(std::getenv("TARVO_TEST_APP_ID")));
        say("the second start did not hand over");
        return 2;
    }

    // A whole run: set-up, a window that goes, then an exit with status 3.
    int lifecycle()
    {
        auto built = Builder()
                         .setup([](Application& application) -> Result<void> {
                             say("setup");
                             platform::WindowSettings settings;
                             settings.label = "short-lived";
                             settings.url = "index.html";
                             TRY(application.create_window(std::move(settings)));
                             return ok();
                         })
                         .build(test_context(own_identifier()));
        run(std::move(built), [](Application& application, RunEvent event) {
            say(event_name(event));
            if (event != RunEvent::Ready)
                return;
            // With its last window gone the program keeps running until told.
            (void)application.window("short-lived")->destroy();
            // Only on Ready: after destroying the window, this arms a one-shot 300 ms timer that
            // exits with 3. Returning G_SOURCE_REMOVE keeps the timer from repeating.
            g_timeout_add(
                300,
                [](gpointer data) -> gboolean {
                    static_cast<Application*>(data)->exit(3);
                    return G_SOURCE_REMOVE;
                },
                &application);
        });
    }

    int failing_setup()
    {
        auto built = Builder()
                         .setup([](Application&) -> Result<void> { return Error("the set-up failed on purpose"); })
                         .build(test_context(own_identifier()));
        // The hook prints any event it receives; the parent expects none, because set-up fails
        // before Ready.
        run(std::move(built), [](Application&, RunEvent event) { say(event_name(event)); });
    }

    // Quit by GApplication itself, as the session manager's end of the
    // session quits it; the wait at exit serves the main loop meanwhile.
    int quit_from_outside()
    {
        auto built = Builder().build(test_context(own_identifier()));
        run(std::move(built), [](Application& application, RunEvent event) {
            say(event_name(event));
            if (event == RunEvent::Ready)
                g_application_quit(g_application_get_default());
            if (event != RunEvent::Exit)
                return;
            bool served = false;
            // The posted task can run only if wait_until dispatches the main loop while it waits.
            // The 20 s deadline ends the wait if it does not.
            application.post([&served] { served = true; });
            application.wait_until(
                [&served] { return served; }, std::chrono::steady_clock::now() + std::chrono::seconds(20));
            say(served ? "served while waiting" : "not served");
        });
    }

    // A quit whose clean-up waits until TARVO_TEST_MARKER exists: the test
    // ends the display during the wait, then makes the file.
    int exit_wait_without_display()
    {
        auto built = Builder().build(test_context(own_identifier()));
        run(std::move(built), [](Application& application, RunEvent event) {
            say(event_name(event));
            if (event == RunEvent::Ready)
                application.exit(0);
            if (event != RunEvent::Exit)
                return;
            say("waiting");
            std::filesystem::path const marker = std::getenv("TARVO_TEST_MARKER");
            // Polls for the file for up to 60 s. After the display ends, the handler may be
            // entered again and print "exit" and "waiting" a second time.
            application.wait_until([&marker] { return std::filesystem::exists(marker); },
                std::chrono::steady_clock::now() + std::chrono::seconds(60));
            say("the rest of the clean-up");
        });
    }

    // The first run restarts; the relaunched one leaves with status 0.
    int restart()
    {
        std::filesystem::path const marker = std::getenv("TARVO_TEST_MARKER");
        // The marker file persists across the relaunch, so its absence marks the first run.
        bool const first_run = !std::filesystem::exists(marker);
        if (first_run)
            std::ofstream(marker) << "started\n";
        say(first_run ? "first run" : "second run");
        // The same identifier both times: the relaunch must find the name free.
        auto built = Builder().build(test_context(fmt::format("org.tarvo.PlatformTest.restart{}", getppid())));
        run(std::move(built), [first_run](Application& application, RunEvent event) {
            say(event_name(event));
            if (event != RunEvent::Ready)
                return;
            // The first run restarts at Ready; the relaunched run exits with 0.
            if (first_run)
                application.restart();
            else
                application.exit(0);
        });
    }

}

int run_host_mode(std::string_view mode)
{
    if (mode == "second")
        return second_start();
    if (mode == "lifecycle")
        return lifecycle();
    if (mode == "failing-setup")
        return failing_setup();
    if (mode == "restart")
        return restart();
    if (mode == "quit-from-outside")
        return quit_from_outside();
    if (mode == "exit-wait-without-display")
        return exit_wait_without_display();
    // An unknown mode prints a line and returns 2, the same status as a failed build or a second
    // start that did not hand over.
    say(fmt::format("unknown mode {}", mode));
    return 2;
}

}
