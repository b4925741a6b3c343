/*
 * Tests the main window's decisions: the startup script's page globals, which addresses count as
 * sign-out, which navigations stay in the window and which go to the system link opener, and where
 * downloads are written and where they land. The link tests install a recording opener that
 * appends each address to a file, then poll that file, because openers run apart from the test.
 * The download tests use temporary folders. decide_main_download makes a private work folder and
 * points the destination into it, and on_end either moves a whole file out under a free name or
 * leaves no trace.
 */
#include "app/main_window.h"

#include "app/download_work.h"
#include "platform/shell.h"
#include "support/eventually.h"
#include "support/main_context.h"
#include "support/stand_in_link_opener.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

namespace tarvo::app {
namespace {

    // Only for addresses known to parse; the tests have no use for the parse error.
    url::URL parsed(std::string_view text) { return url::parse(text).release_value(); }

    // A stand-in link opener that writes each address it is handed on a line.
    class RecordingLinkOpener {
    public:
        explicit RecordingLinkOpener(int exit_status = 0)
        {
            // The script appends its arguments as one line to opened.txt next to itself, then
            // exits with the given status, which is how a failing opener is imitated.
            m_opener.install("printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/opened.txt\"\nexit "
                + std::to_string(exit_status) + "\n");
        }

        std::string opened() const
        {
            auto const log = m_opener.folder() / "opened.txt";
            // Empty while no opener has run, so a poll made before the first open sees nothing.
            return std::filesystem::exists(log) ? testing::read_file(log) : "";
        }

    private:
        testing::StandInLinkOpener m_opener;
    };

    config::Places const PLACES = config::Places::create("https://service.example/", "https://sign-in.example/");

    TEST(MainWindow, StartupScriptSetsBothPageGlobals)
    {
        // The place given without a trailing slash comes out with one, and the app object is
        // frozen, so the page cannot change it.
        EXPECT_EQ(main_window_startup_script(config::Places::create("http://localhost:8000", {})),
            "window.__TARVO_AI__ = \"http://localhost:8000/\"; window.__TARVO_AI_APP__ = "
            "Object.freeze({\"platform\":\"linux\",\"updates\":true,\"version\":\"0.1.0-build.11\"});");
    }

    TEST(MainWindow, SignOutIsTheTwoExactPathsOnHomesOrigin)
    {
        struct Case {
            std::string_view url;
            bool expected;
        };
        // Only /auth/logout/ and /accounts/logout/ on home's exact origin count. The default port
        // 443 still matches, and the query and fragment are ignored. A path without its slash, a
        // prefixed path, the sign-in host or plain http do not count.
        Case const cases[] = {
            { "https://service.example/auth/logout/", true },
            { "https://service.example:443/accounts/logout/?next=/#x", true },
            { "https://service.example/auth/logout", false },
            { "https://service.example/app/auth/logout/", false },
            { "https://sign-in.example/auth/logout/", false },
            { "http://service.example/auth/logout/", false },
        };
        for (auto const& c : cases)
            EXPECT_EQ(is_sign_out(parsed(c.url), PLACES), c.expected) << c.url;
    }

    TEST(MainWindow, NavigationKeepsServicePagesAndHandsOthersToTheSystem)
    {
        RecordingLinkOpener opener;
        // Turns on the trace lines checked below; stderr is captured from before the first
        // decision.
        setenv("TARVO_AI_LOG", "1", 1);
        ::testing::internal::CaptureStderr();
        struct Case {
            char const* url;
            bool user_gesture;
            bool stays;
        };
        // Service, sign-in and app pages stay whether or not anyone clicked; every other address
        // leaves the window, and the checks below show which ones reach the opener.
        for (auto const& [url, user_gesture, stays] : std::vector<Case> {
                 { "https://service.example/tarvo/7", false, true },
                 { "https://sign-in.example/login", false, true },
                 { "tarvo://localhost/index.html", false, true },
                 { "https://third.example/page", true, false },
                 { "mailto:help@service.example", true, false },
                 { "tel:+3581234", true, false },
                 { "file:///etc/passwd", true, false },
                 // Nobody clicked: a frame or a script of the page. Refused, and
                 // nothing opens.
                 { "https://third.example/frame", false, false },
                 { "mailto:spam@third.example", false, false },
             })
            EXPECT_EQ(decide_main_navigation(url, user_gesture, PLACES, {}), stays) << url;
        auto const trace = ::testing::internal::GetCapturedStderr();
        unsetenv("TARVO_AI_LOG");

        // The two openers run side by side, so either may write first.
        auto const opened = [&] {
            std::multiset<std::string> lines;
            std::istringstream text(opener.opened());
            for (std::string line; std::getline(text, line);)
                lines.insert(line);
            return lines;
        };
        // Waits until two lines are written, then requires exactly the two clicked web and mail
        // addresses; the unclicked frame and mailto must not be among them.
        EXPECT_TRUE(testing::loop_until([&] { return opened().size() >= 2; }));
        EXPECT_EQ(
            opened(), (std::multiset<std::string> { "https://third.example/page", "mailto:help@service.example" }));
        // Clicked addresses are traced even when, like tel, they are not among the opened lines
        // checked above.
        EXPECT_NE(trace.find("[tarvo-ai] https://third.example/page opens outside the app\n"), std::string::npos);
        EXPECT_NE(trace.find("[tarvo-ai] tel:+3581234 opens outside the app\n"), std::string::npos);
        // An address nobody clicked leaves no trace line either.
        EXPECT_EQ(trace.find("third.example/frame"), std::string::npos);
    }

    TEST(MainWindow, NewWindowsOpenOutsideOnlyWhenAPersonAskedForThem)
    {
        RecordingLinkOpener opener;
        decide_main_new_window("https://service.example/elsewhere", true);
        // No person asked for this pop-up, so it opens nothing; the log must hold the first
        // address alone.
        decide_main_new_window("https://third.example/pop-up", false);
        EXPECT_TRUE(testing::loop_until([&] { return opener.opened() == "https://service.example/elsewhere\n"; }))
            << opener.opened();
    }

    TEST(MainWindow, AFailingLinkOpenerIsReportedEvenWithoutTracing)
    {
        RecordingLinkOpener opener(4);
        // Refused in the window at once; the opener's failure comes later from the main loop.
        EXPECT_FALSE(decide_main_navigation("https://third.example/", true, PLACES, {}));
        // The line comes from the main loop once the opener has ended; only
        // that loop writes it, so capturing while each of its rounds runs
        // misses nothing.
        std::string written;
        EXPECT_TRUE(testing::eventually([&] {
            ::testing::internal::CaptureStderr();
            g_main_context_iteration(nullptr, FALSE);
            written += ::testing::internal::GetCapturedStderr();
            return !written.empty();
        }));
        // The opener's exit status 4 appears in the line, which is written without TARVO_AI_LOG
        // being set.
        EXPECT_EQ(written, "[links] could not open https://third.example/: xdg-open exited with status 4\n");
    }

    TEST(MainWindow, SignOutRunsBesideTheNavigationWhichStillLoads)
    {
        std::atomic<int> sign_outs = 0;
        SignOutHandler const handler = [&] { ++sign_outs; };
        // Both navigations stay, but only the path with its trailing slash is a sign-out, so the
        // handler runs once.
        EXPECT_TRUE(decide_main_navigation("https://service.example/auth/logout/", false, PLACES, handler));
        EXPECT_TRUE(decide_main_navigation("https://service.example/auth/logout", false, PLACES, handler));
        for (int i = 0; i < 200 && sign_outs == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A further pause gives a wrongly started second call time to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(sign_outs, 1);
    }

    TEST(MainWindow, ADownloadGoesToTheDownloadsFolderOrElseWhereTheShellProposed)
    {
        struct Case {
            std::optional<std::filesystem::path> downloads;
            char const* proposed;
            char const* folder;
            char const* name;
        };
        // With a downloads folder, the file goes there under the proposed name, or under download
        // when that name is unusable or empty. Without one, it goes to the proposed folder.
        for (auto const& c : std::vector<Case> {
                 { "/home/ada/Downloads", "/tmp/proposed/report.pdf", "/home/ada/Downloads", "report.pdf" },
                 { "/home/ada/Downloads", "/tmp/proposed/\xFF.bin", "/home/ada/Downloads", "download" },
                 { "/home/ada/Downloads", "/tmp/proposed/", "/home/ada/Downloads", "download" },
                 { std::nullopt, "/home/ada/report.pdf", "/home/ada", "report.pdf" },
             }) {
            auto const target = download_target(c.downloads, c.proposed);
            ASSERT_TRUE(target.is_ok()) << c.proposed;
            EXPECT_EQ(target.value().folder, c.folder) << c.proposed;
            EXPECT_EQ(target.value().name, c.name) << c.proposed;
        }
    }

    // The download work folders in `folder`.
    std::vector<std::filesystem::path> work_folders_in(std::filesystem::path const& folder)
    {
        return testing::entries_starting_with(folder, ".tarvo-ai-download-");
    }

    TEST(MainWindow, ADownloadIsWrittenInAWorkFolderOfItsOwnAndLandsUnderAFreeName)
    {
        testing::TempDir downloads;
        downloads.write("report.pdf", "mine");
        platform::DownloadRequest request { .url = "https://service.example/report.pdf",
            .destination = "/tmp/proposed/report.pdf" };
        decide_main_download(downloads.path(), request);
        ASSERT_TRUE(request.allow);
        ASSERT_TRUE(request.on_end);

        // Only for this user, and holding nothing but its marker yet.
        auto const work = work_folders_in(downloads.path());
        ASSERT_EQ(work.size(), 1u);
        EXPECT_EQ(request.destination, work[0] / "report.pdf");
        // Only the owner may read, write or enter the work folder while the file is partly
        // written.
        EXPECT_EQ(std::filesystem::status(work[0]).permissions(), std::filesystem::perms::owner_all);
        EXPECT_EQ(testing::names_in(work[0]), std::vector<std::string> { ".tarvo-ai-download-work" });

        // The engine writes there; a name taken meanwhile is passed over.
        std::ofstream(request.destination) << "%PDF-1.4 whole";
        // This file is written after the decision, so the free name is chosen when the download
        // ends: report (2) is passed over and report (3) is used.
        downloads.write("report (2).pdf", "taken meanwhile");
        // exchange takes on_end out of the request and calls it once with true, meaning the file
        // ended whole.
        std::exchange(request.on_end, nullptr)(true);
        EXPECT_EQ(testing::names_in(downloads.path()),
            (std::vector<std::string> { "report (2).pdf", "report (3).pdf", "report.pdf" }));
        EXPECT_EQ(testing::read_file(downloads / "report (3).pdf"), "%PDF-1.4 whole");
        EXPECT_EQ(testing::read_file(downloads / "report (2).pdf"), "taken meanwhile");
        EXPECT_EQ(testing::read_file(downloads / "report.pdf"), "mine");
    }

    TEST(MainWindow, ADownloadThatDoesNotEndWholeLeavesNothingBehind)
    {
        struct Case {
            char const* label;
            std::function<void(std::function<void(bool)>)> end;
        };
        for (auto const& [label, end] : std::vector<Case> {
                 { "failed or cancelled", [](std::function<void(bool)> on_end) { on_end(false); } },
                 // A download that no window took to its end: the shell drops it.
                 { "dropped", [](std::function<void(bool)>) {} },
             }) {
            testing::TempDir downloads;
            downloads.write("report.pdf", "mine");
            platform::DownloadRequest request { .url = "https://service.example/report.pdf",
                .destination = "/tmp/proposed/report.pdf" };
            decide_main_download(downloads.path(), request);
            ASSERT_TRUE(request.allow) << label;
            // A partial file in the work folder must go with it when the download does not end
            // whole.
            std::ofstream(request.destination.string() + ".wkdownload") << "%PDF-1.4 part";
            // The dropped case destroys on_end without calling it, so cleanup must also happen
            // when the callback is destroyed, not only when it is called.
            end(std::exchange(request.on_end, nullptr));
            EXPECT_EQ(testing::names_in(downloads.path()), std::vector<std::string> { "report.pdf" }) << label;
            EXPECT_EQ(testing::read_file(downloads / "report.pdf"), "mine") << label;
        }
    }

    TEST(MainWindow, AWholeDownloadThatCannotMoveStaysInItsWorkFolderWhichIsKeptAndNamed)
    {
        // The first name is the person's, and the numbered one is too long for
        // the folder. The name, which comes from the web, holds a line break.
        std::string const name = "report\n[tarvo-ai] forged" + std::string(231, 'a');
        ASSERT_EQ(name.size(), 255u);
        testing::TempDir downloads;
        downloads.write(name, "mine");
        std::string const url = "https://service.example/report\n";
        platform::DownloadRequest request { .url = url, .destination = "/tmp/proposed/" + name };
        decide_main_download(downloads.path(), request);
        ASSERT_TRUE(request.allow);
        auto const written = request.destination;
        std::ofstream(written) << "%PDF-1.4 whole";

        ::testing::internal::CaptureStderr();
        std::exchange(request.on_end, nullptr)(true);
        // Writes each line break as a backslash and n, as the log line expects, so the forged text
        // stays on one line. The search resumes two characters on, past the inserted pair.
        auto const escaped = [](std::string text) {
            for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
                text.replace(at, 1, "\\n");
            return text;
        };
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tarvo-ai] the download of " + escaped(url) + " was kept at " + escaped(written.string()) + ": "
                + escaped(written.string() + " could not be moved to " + (downloads / name).string()
                    + " (2): File name too long")
                + "\n");

        // Neither now nor at the next start does its folder go.
        remove_left_download_folders(downloads.path());
        auto const work = work_folders_in(downloads.path());
        // The kept folder is exactly the one the file was written in, and it holds that file and
        // nothing else.
        ASSERT_EQ(work, std::vector<std::filesystem::path> { written.parent_path() });
        EXPECT_EQ(testing::names_in(work[0]), std::vector<std::string> { name });
        EXPECT_EQ(testing::read_file(written), "%PDF-1.4 whole");
        EXPECT_EQ(testing::read_file(downloads / name), "mine");
    }

    TEST(MainWindow, ADownloadWithoutAWorkFolderIsRefused)
    {
        testing::TempDir home;
        struct Case {
            std::optional<std::filesystem::path> downloads;
            std::filesystem::path proposed;
            std::string reason;
        };
        // A downloads folder that does not exist, and a proposal with no folder at all, both
        // refuse the download and log their own reason.
        for (auto const& [downloads, proposed, reason] : std::vector<Case> {
                 { home / "gone", "/tmp/proposed/report.pdf",
                     "Could not make a folder for the download in " + (home / "gone").string()
                         + ": No such file or directory" },
                 // The shell found no folder at all to propose.
                 { std::nullopt, "report.pdf", "it has no folder to go to" },
             }) {
            platform::DownloadRequest request { .url = "https://service.example/report.pdf", .destination = proposed };
            ::testing::internal::CaptureStderr();
            decide_main_download(downloads, request);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "[tarvo-ai] the download of https://service.example/report.pdf was not started: " + reason + "\n");
            EXPECT_FALSE(request.allow) << reason;
            EXPECT_FALSE(request.on_end) << reason;
        }
        // Nothing was made in home, not even a partly made work folder.
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    }

}
}
