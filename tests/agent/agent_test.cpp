#include "agent/agent.h"
#include "agent/settings.h"
#include "agent/token_file.h"
#include "service/service.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <sys/stat.h>
#include <thread>

namespace tarvo::agent {
namespace {

    // This distinctive value lets tests search captured output to make sure the token itself is
    // never printed.
    constexpr char TOKEN[] = "dt-5b1e77-secret";

    config::Places places(std::string const& home = "http://127.0.0.1:9/")
    {
        return config::Places::create(home, std::nullopt);
    }

    // The state tests need an application handle but never its windows.
    testing::FakeApplication& fake_app()
    {
        // One fake application is built on first use and shared by every test, on a path that does
        // not exist.
        static testing::FakeApplication app("/nonexistent");
        return app;
    }

    unsigned permission_bits(std::filesystem::path const& file)
    {
        struct stat status { };
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        // Masks the file-type bits off, so a mode of 0100600 gives 0600.
        return status.st_mode & 0777;
    }

    // What the call writes on standard error, with the trace lines switched off.
    template<typename Action> std::string errors_of(Action&& action)
    {
        // The environment variable is unset before capturing, so the action runs with traces off
        // and only failure lines reach the capture.
        unsetenv("TARVO_AI_LOG");
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }

    std::optional<std::string> loaded_token(std::filesystem::path const& folder)
    {
        // A fresh agent reads the token from the folder when constructed. The token is copied out
        // through with_state.
        Agent agent(fake_app(), places(), folder);
        return agent.with_state([](State const& state) { return state.token; });
    }

    TEST(AgentToken, ReadTrimmedAndEmptyMeansNone)
    {
        struct Case {
            std::optional<std::string> contents;
            std::optional<std::string> token;
        };
        // Each case pairs file contents with the expected token (none means no file at all). White
        // space at both ends is trimmed, including the two escaped sequences around "tok". A
        // trailing \xff, an inner tab, \x7f or NUL gives no token. The NUL case passes its length
        // so the NUL stays inside the string instead of ending the literal.
        Case const cases[] = {
            { std::nullopt, std::nullopt },
            { "", std::nullopt },
            { " \n\t\r\n", std::nullopt },
            { "\n", std::nullopt },
            { std::string(TOKEN) + "\n", TOKEN },
            { "  a token with spaces \n", "a token with spaces" },
            { "\xe2\x80\x83tok\xc2\xa0", "tok" },
            { "tok\xff", std::nullopt },
            // White space at the ends goes; a control character inside would end the header line early.
            { "\r\n" + std::string(TOKEN) + "\r\n", TOKEN },
            { "dt-1\r\nX-Admin: yes\n", std::nullopt },
            { "tok\ten", std::nullopt },
            { "tok\x7f", std::nullopt },
            { std::string("tok\0en", 6), std::nullopt },
        };
        for (auto const& c : cases) {
            // Each case gets a fresh folder, so a file written by one case never shows up in the
            // next.
            testing::TempDir folder;
            if (c.contents)
                folder.write(TOKEN_FILE, *c.contents);
            // The streamed contents name the failing case; value_or prints "(no file)" for the
            // case with no file.
            EXPECT_EQ(loaded_token(folder.path()), c.token) << c.contents.value_or("(no file)");
        }
    }

    TEST(AgentToken, WrittenExactlyAndForTheOwnerOnly)
    {
        testing::TempDir folder;
        auto const file = folder / TOKEN_FILE;
        // Saving must print nothing and write the token without a trailing newline, with mode
        // 0600.
        EXPECT_EQ(errors_of([&] { Agent::save_token(folder.path(), std::string(TOKEN)); }), "");
        EXPECT_EQ(testing::read_file(file), TOKEN);
        EXPECT_EQ(permission_bits(file), 0600u);

        // A file that others could read is narrowed as well as overwritten.
        folder.write(TOKEN_FILE, "an older and longer token\n");
        // The file is loosened to 0644 and holds a longer text. Reading back exactly "short" shows
        // the old tail is gone, and 0600 shows the mode was narrowed.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        Agent::save_token(folder.path(), std::string("short"));
        EXPECT_EQ(testing::read_file(file), "short");
        EXPECT_EQ(permission_bits(file), 0600u);
        EXPECT_EQ(loaded_token(folder.path()), "short");
    }

    TEST(AgentToken, RemovingIgnoresAMissingFile)
    {
        testing::TempDir folder;
        folder.write(TOKEN_FILE, TOKEN);
        // Passing no token removes the file. The second call, with the file already gone, must
        // still print nothing.
        EXPECT_EQ(errors_of([&] { Agent::save_token(folder.path(), std::nullopt); }), "");
        EXPECT_FALSE(std::filesystem::exists(folder / TOKEN_FILE));
        EXPECT_EQ(errors_of([&] { Agent::save_token(folder.path(), std::nullopt); }), "");
    }

    TEST(AgentToken, FailuresAreReportedWithoutTheToken)
    {
        testing::TempDir folder;
        // A file where the folder should be: nothing can be written or removed in it.
        auto const not_a_folder = folder.write("plain-file", "");
        // Writing or removing under a path that is a plain file fails with "Not a directory". Both
        // saving and removing report the same single line, which carries no token.
        std::string const line = "[tarvo-ai] this computer's sign-in couldn't be saved: Not a directory\n";
        EXPECT_EQ(errors_of([&] { Agent::save_token(not_a_folder, std::string(TOKEN)); }), line);
        EXPECT_EQ(errors_of([&] { Agent::save_token(not_a_folder, std::nullopt); }), line);

        // Also with the trace lines on, nothing but that line is written.
        setenv("TARVO_AI_LOG", "", 1);
        ::testing::internal::CaptureStderr();
        // With the trace variable set, even to an empty value, the capture must hold exactly two
        // copies of the line: one from this save and one from forget_token. Constructing the agent
        // on the file path adds nothing.
        Agent::save_token(not_a_folder, std::string(TOKEN));
        Agent agent(fake_app(), places(), not_a_folder);
        agent.with_state([](State& state) { state.token = TOKEN; });
        agent.forget_token();
        std::string const traced = ::testing::internal::GetCapturedStderr();
        // The variable is unset again so later tests run with traces off.
        unsetenv("TARVO_AI_LOG");
        EXPECT_EQ(traced, line + line);
        // The token must appear nowhere in the captured text, trace lines included.
        EXPECT_EQ(traced.find(TOKEN), std::string::npos);
    }

    TEST(AgentToken, ForgettingSignsOutInMemoryAndOnDisk)
    {
        testing::TempDir folder;
        folder.write(TOKEN_FILE, TOKEN);
        Agent agent(fake_app(), places(), folder.path());
        agent.with_state([](State& state) {
            // A cached hello answer is planted so the test can see that forgetting clears it as
            // well as the token.
            state.hello_cache = HelloCache { std::chrono::steady_clock::now(), 1, 2, true };
        });
        // The client exists only because the token was loaded from the file. This precondition
        // gives the later "no client" meaning.
        ASSERT_TRUE(agent.client().has_value());

        agent.forget_token();
        EXPECT_FALSE(agent.client().has_value());
        agent.with_state([](State const& state) {
            EXPECT_FALSE(state.token.has_value());
            EXPECT_FALSE(state.hello_cache.has_value());
        });
        EXPECT_FALSE(std::filesystem::exists(folder / TOKEN_FILE));
    }

    TEST(AgentClient, CarriesTheTokenToTheServiceAddress)
    {
        service::StandInService service;
        service::register_device_protocol(service);
        service.start();
        service.devices().add_device(TOKEN, { 3, 5, "grace@example.com", false });

        testing::TempDir folder;
        folder.write(TOKEN_FILE, std::string(TOKEN) + "\n");
        Agent agent(fake_app(), places(service.base_url()), folder.path());
        auto client = agent.client();
        ASSERT_TRUE(client.has_value());
        // The client's base is the service address without its trailing slash; the substr drops
        // the last character.
        EXPECT_EQ(client->base(), service.base_url().substr(0, service.base_url().size() - 1));

        auto const hello = client->hello();
        ASSERT_TRUE(hello.is_ok()) << hello.error().display();
        EXPECT_EQ(hello.value().user.email, "grace@example.com");
        auto const requests = service.requests();
        // Exactly one request arrives, so creating the client sends nothing and only hello goes
        // out.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + TOKEN);
        EXPECT_EQ(requests[0].header("User-Agent"), "TarvoAI-Desktop/0.1.0-build.11 (linux)");
    }

    TEST(AgentSettings, LoadedAtStart)
    {
        struct Case {
            char const* text;
            Mode mode;
            std::optional<std::filesystem::path> folder_of_9;
        };
        Case const cases[] = {
            { R"({"default_mode":"manual","folders":{"9":"/src/nine"}})", Mode::Manual, "/src/nine" },
            { R"({"default_mode":"Manual","folders":{"9":"/src/nine"}})", Mode::Auto, std::nullopt },
            { R"({"default_mode":"chat","window":{"width":800}})", Mode::Chat, std::nullopt },
        };
        for (auto const& c : cases) {
            testing::TempDir folder;
            folder.write(SETTINGS_FILE, c.text);
            Agent agent(fake_app(), places(), folder.path());
            EXPECT_EQ(agent.mode_for(std::nullopt), c.mode) << c.text;
            EXPECT_EQ(agent.code_folder(9), c.folder_of_9) << c.text;
        }
    }

    TEST(AgentStart, RemovesTheWorkFilesOfSavesCutShort)
    {
        testing::TempDir data;
        data.write(TOKEN_FILE, TOKEN);
        data.write(SETTINGS_FILE, R"({"default_mode":"manual"})");
        // As a kill during a save of the token and one of the settings left them.
        data.write(".device-token.q7Wd2Z", TOKEN);
        data.write(".settings.json.Kx81pQ", R"({"default_mode":"auto"})");
        data.write(".device-token.old", TOKEN);
        data.write("notes.txt", "mine");

        testing::FakeApplication app(data.path());
        auto started = Agent::start(app, places());
        // On failure the error message is streamed so the cause shows in the output.
        ASSERT_TRUE(started.is_ok()) << started.error().message;
        auto const agent = started.release_value();
        // The listing, in sorted order, shows that only the two six-character leftovers were
        // removed. notes.txt and the ".old" file stay.
        EXPECT_EQ(testing::names_in(data.path()),
            (std::vector<std::string> { ".device-token.old", "device-token", "notes.txt", "settings.json" }));
        EXPECT_EQ(agent->with_state([](State const& state) { return state.token; }), TOKEN);
        // The real settings file is what loads (manual), not the leftover that says auto.
        EXPECT_EQ(agent->mode_for(std::nullopt), Mode::Manual);
        // Ended as the program ends it: the worker's first look for steps,
        // with the token, must not be on its way while the test program's
        // exit tears down the libraries it uses.
        agent->shut_down(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }

    TEST(AgentSettings, SavedAsASnapshotOfTheState)
    {
        testing::TempDir folder;
        Agent agent(fake_app(), places(), folder.path());
        agent.with_state([](State& state) {
            state.default_mode = Mode::Manual;
            state.folders[10] = "/ten";
            state.folders[9] = "/nine";
            // A negative key and a path holding \xff must still be saved. The expected text shows
            // that byte replaced, and keys ordered as numbers, -2, 9, 10, rather than as strings.
            state.folders[-2] = "/bad\xff";
            // The per-id mode set here is absent from the expected file. The reload below confirms
            // it: mode_for(9) gives the default Manual, not Chat.
            state.modes[9] = Mode::Chat;
        });
        EXPECT_EQ(errors_of([&] { agent.save_settings(); }), "");
        auto const file = folder / SETTINGS_FILE;
        EXPECT_EQ(testing::read_file(file),
            "{\n  \"default_mode\": \"manual\",\n  \"folders\": {\n    \"-2\": \"/bad\xef\xbf\xbd\",\n"
            "    \"9\": \"/nine\",\n    \"10\": \"/ten\"\n  }\n}");
        // The settings file is also restricted to the owner.
        EXPECT_EQ(permission_bits(file), 0600u);

        Agent reloaded(fake_app(), places(), folder.path());
        EXPECT_EQ(reloaded.mode_for(9), Mode::Manual);
        EXPECT_EQ(reloaded.code_folder(10), std::filesystem::path("/ten"));
    }

    TEST(AgentSettings, AFailedSaveLeavesTheStateAsItIs)
    {
        testing::TempDir folder;
        Agent agent(fake_app(), places(), folder.path());
        // A folder in the file's place makes every write fail.
        std::filesystem::create_directory(folder / SETTINGS_FILE);
        agent.with_state([](State& state) {
            state.default_mode = Mode::Chat;
            state.folders[4] = "/four";
        });
        EXPECT_EQ(errors_of([&] { agent.save_settings(); }), "[tarvo-ai] settings couldn't be saved: Is a directory\n");
        // After the failed save, the in-memory state still holds what was set, so nothing was
        // rolled back.
        EXPECT_EQ(agent.mode_for(std::nullopt), Mode::Chat);
        EXPECT_EQ(agent.code_folder(4), std::filesystem::path("/four"));

        // Once the file can be written again, the next save has it all.
        std::filesystem::remove(folder / SETTINGS_FILE);
        agent.save_settings();
        // Removing the obstacle lets the next save write the whole state, folder 4 included, with
        // nothing lost from the failed attempt.
        EXPECT_EQ(read_settings(folder / SETTINGS_FILE), (Settings { Mode::Chat, { { 4, "/four" } } }));
    }

    TEST(AgentSettings, OverlappingSavesEachWriteAWholeSnapshot)
    {
        testing::TempDir folder;
        Agent agent(fake_app(), places(), folder.path());
        // The long 4000-character path makes a short write over a long one show up as leftover
        // tail bytes.
        Settings const longer { Mode::Manual, { { 1, std::string(4000, 'l') } } };
        Settings const shorter { Mode::Chat, { { 2, "/s" } } };
        auto const save = [&agent](Settings const& settings) {
            agent.with_state([&settings](State& state) {
                state.default_mode = settings.default_mode;
                state.folders = { settings.folders.begin(), settings.folders.end() };
            });
            agent.save_settings();
        };
        // Two saves at once, again and again: whichever writes last, the file
        // holds one snapshot whole, never the end of the other behind it.
        for (int round = 0; round < 500; ++round) {
            // Both threads wait on the latch each round, so their state updates and saves start
            // together. They may interleave, but the file must still hold one complete snapshot.
            std::latch start(2);
            std::thread other([&] {
                start.arrive_and_wait();
                save(longer);
            });
            start.arrive_and_wait();
            save(shorter);
            other.join();
            auto const text = testing::read_file(folder / SETTINGS_FILE);
            // ASSERT stops at the first bad round and reports its number and the file size.
            ASSERT_TRUE(text == settings_text(longer) || text == settings_text(shorter))
                << "round " << round << ": " << text.size() << " bytes";
        }
    }

    TEST(AgentModes, ATarvosOwnModeElseTheDefault)
    {
        testing::TempDir folder;
        Agent agent(fake_app(), places(), folder.path());
        agent.with_state([](State& state) {
            state.default_mode = Mode::Manual;
            state.modes[1] = Mode::Chat;
        });
        // An id with its own mode uses it. An id without one, or no id at all, falls back to the
        // default.
        EXPECT_EQ(agent.mode_for(1), Mode::Chat);
        EXPECT_EQ(agent.mode_for(2), Mode::Manual);
        EXPECT_EQ(agent.mode_for(std::nullopt), Mode::Manual);
        // An id with no folder set gives no folder.
        EXPECT_EQ(agent.code_folder(1), std::nullopt);
    }

    TEST(AgentWatching, EachCallSetsTheDeadlineAnew)
    {
        testing::TempDir folder;
        Agent agent(fake_app(), places(), folder.path());
        auto const far = std::chrono::steady_clock::now() + std::chrono::hours(5);
        // A deadline five hours away is set first, so the test shows a call replaces even a later
        // deadline rather than keeping the later one.
        agent.with_state([far](State& state) { state.watch_until = far; });

        auto const before = std::chrono::steady_clock::now();
        agent.keep_watching();
        auto const after = std::chrono::steady_clock::now();
        auto const until = agent.with_state([](State const& state) { return state.watch_until; });
        ASSERT_TRUE(until.has_value());
        // The new deadline must fall between before+1200 s and after+1200 s, which brackets the
        // call's own now()+1200 s.
        EXPECT_GE(*until, before + std::chrono::seconds(1200));
        EXPECT_LE(*until, after + std::chrono::seconds(1200));
    }

    TEST(AgentState, HelloAnswersAreTrustedForUnder300Seconds)
    {
        auto const received = std::chrono::steady_clock::now();
        HelloCache const cache { received, 1, 2, true };
        // Freshness is strictly under 300 s: 299.999 s is fresh and 300 s is not.
        EXPECT_TRUE(cache.is_fresh(received + std::chrono::milliseconds(299'999)));
        EXPECT_FALSE(cache.is_fresh(received + std::chrono::seconds(300)));
    }

}
}
