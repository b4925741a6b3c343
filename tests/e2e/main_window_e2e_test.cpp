// The real program under Xvfb against the stand-in service.

#include "config/app_identifier.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"
#include "support/bind_mount.h"
#include "support/free_port.h"
#include "support/gate.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>

namespace tarvo::e2e {
namespace {

    constexpr char MAIN_TITLE[] = "Tarvo AI";
    constexpr int PAGE_TIMEOUT_MS = 30000;

    class MainWindow : public ::testing::Test {
    protected:
        void SetUp() override
        {
            service::register_web_app(m_service);
            m_port = testing::free_port();
            point_at_service();
        }

        void point_at_service()
        {
            m_session.set("TARVO_AI_URL", "http://127.0.0.1:" + std::to_string(m_port));
            // Another origin of the same server, trusted to stay in the window.
            m_session.set("TARVO_AUTH_URL", "http://localhost:" + std::to_string(m_port) + "/");
        }

        void start_service() { m_service.start(m_port); }
        std::unique_ptr<Program> start_program() { return m_session.start(TARVO_PROGRAM); }

        // The value of the first report named `what`, as JSON.
        nlohmann::json wait_for_report(std::string const& what, int timeout_ms = PAGE_TIMEOUT_MS)
        {
            auto const report = m_service.wait_for_page_report(what, timeout_ms);
            if (!report) {
                ADD_FAILURE() << "no '" << what << "' report; the program wrote:\n" << m_session.stderr_text();
                return {};
            }
            return nlohmann::json::parse(*report)["value"];
        }

        // The value of the first report named `what` from a page of `origin`.
        std::optional<nlohmann::json> report_from(std::string const& origin, std::string const& what)
        {
            std::optional<nlohmann::json> found;
            eventually(
                [&] {
                    for (auto const& report : m_service.page_reports()) {
                        auto const parsed = nlohmann::json::parse(report);
                        if (parsed["what"] == what && parsed["value"]["origin"] == origin) {
                            found = parsed["value"];
                            return true;
                        }
                    }
                    return false;
                },
                PAGE_TIMEOUT_MS);
            return found;
        }

        std::string local_url(std::string const& host, std::string const& path = "/") const
        {
            return "http://" + host + ":" + std::to_string(m_port) + path;
        }

        Session m_session;
        service::StandInService m_service;
        XDisplay m_x { m_session.display() };
        int m_port { 0 };
    };

    TEST_F(MainWindow, StartPageHandsOverToTheWebAppWithThePageGlobals)
    {
        start_service();
        auto program = start_program();
        auto const globals = wait_for_report("globals");

        EXPECT_EQ(globals["ai"], local_url("127.0.0.1"));
        EXPECT_EQ(globals["app"], R"({"platform":"linux","updates":true,"version":"0.1.0-build.11"})");
        EXPECT_EQ(globals["frozen"], true);
        EXPECT_EQ(globals["shell"], "object");
        // The start page replaced itself: going back cannot return to it.
        EXPECT_EQ(globals["history"], 1);

        auto const probe = m_service.wait_for([](auto const& r) { return r.path == "/healthz/"; }, 0);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->header("Cookie"), "");
        EXPECT_TRUE(m_x.visible_window(MAIN_TITLE));
    }

    TEST_F(MainWindow, ThePageHasTheWindowsSizesAndTheWindowCarriesTheMarkAndTheProductsNames)
    {
        start_service();
        auto program = start_program();
        wait_for_report("globals");
        auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(window);

        // The page's inner size, measured anew at each call.
        int measures = 0;
        auto const inner_size = [&] {
            std::string const tag = std::to_string(++measures);
            m_service.queue_page_action("measure:" + tag);
            std::pair<int, int> size;
            eventually(
                [&] {
                    for (auto const& report : m_service.page_reports()) {
                        auto const parsed = nlohmann::json::parse(report);
                        if (parsed["what"] == "measure" && parsed["value"]["tag"] == tag) {
                            size = { parsed["value"]["width"], parsed["value"]["height"] };
                            return true;
                        }
                    }
                    return false;
                },
                PAGE_TIMEOUT_MS);
            return size;
        };
        // The menu bar takes nothing from the page: the window grows by it.
        EXPECT_TRUE(eventually(
            [&] {
                return inner_size() == std::pair { 1280, 840 };
            },
            10000))
            << inner_size().first << " x " << inner_size().second;
        EXPECT_GT(m_x.size(*window).second, 840);
        m_x.resize(*window, 100, 100);
        EXPECT_TRUE(eventually(
            [&] {
                return inner_size() == std::pair { 760, 540 };
            },
            10000))
            << inner_size().first << " x " << inner_size().second;

        // The mark in every size up to the largest that the property holds.
        auto sizes = m_x.icon_sizes(*window);
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes,
            (std::vector<std::pair<int, int>> {
                { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 }, { 256, 256 } }));
        // What the desktop entry and the installed icons are found by.
        EXPECT_EQ(m_x.text_property(*window, "WM_CLASS"), std::string("tarvo-ai\0Tarvo-ai\0", 18));
        EXPECT_EQ(m_x.text_property(*window, "_GTK_APPLICATION_ID"), config::APP_IDENTIFIER);
        // Not even the program's hidden leader window goes by the program's file name.
        EXPECT_EQ(m_x.windows_titled("tarvo-ai"), std::vector<XWindowId> {});
    }

    TEST_F(MainWindow, OfflineStartPageComesThroughWhenTheServiceReturns)
    {
        auto program = start_program();
        auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(window);
        // The probe of a closed port fails: the offline text comes with the
        // "Try again" button, a dark pill far wider than any stroke of text
        // and far narrower than the window, which is black until painted.
        EXPECT_TRUE(eventually(
            [&] {
                int const run = m_x.longest_dark_run(*window);
                return run >= 80 && run <= 400;
            },
            PAGE_TIMEOUT_MS))
            << "no \"Try again\" button; the program wrote:\n"
            << m_session.stderr_text();
        start_service();
        EXPECT_FALSE(m_service.wait_for_page_report("globals", 500)) << "handed over without a retry";

        // "Try again" is the page's only control: Tab reaches it, Return presses it.
        m_x.press_keys(*window, { "Tab", "Return" });
        auto const globals = wait_for_report("globals");
        EXPECT_EQ(globals["ai"], local_url("127.0.0.1"));
    }

    TEST_F(MainWindow, OnlyWhatAPersonClicksGoesToTheLinkOpener)
    {
        start_service();
        auto program = start_program();
        wait_for_report("globals");
        auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(window);

        // The page's own doings, with nobody's click: a foreign frame, a
        // navigation away and a pop-up. Each is refused and nothing opens.
        m_service.queue_page_action("frame:https://foreign.example/frame");
        m_service.queue_page_action("navigate:https://foreign.example/page?x=1");
        m_service.queue_page_action("open:https://foreign.example/pop-up");
        m_service.queue_page_action("invoke:agent_state");
        wait_for_report("invoke");

        // A person follows a link: it opens in the system's browser.
        auto const follow = [&](std::string const& verb, std::string const& address) {
            m_service.queue_page_action(verb + ":" + address);
            ASSERT_TRUE(eventually(
                [&] {
                    for (auto const& report : m_service.page_reports()) {
                        auto const parsed = nlohmann::json::parse(report);
                        if (parsed["what"] == "ready" && parsed["value"] == address)
                            return true;
                    }
                    return false;
                },
                PAGE_TIMEOUT_MS));
            m_x.press_keys(*window, { "Return" });
            EXPECT_TRUE(m_session.wait_for_opened(address, 10000)) << m_session.opened_links();
        };
        follow("link", "https://foreign.example/clicked");
        // Even a page of the service's own origin asking for a new window goes out.
        follow("link-new", local_url("127.0.0.1", "/elsewhere"));
        EXPECT_EQ(m_session.opened_links(),
            "https://foreign.example/clicked\n" + local_url("127.0.0.1", "/elsewhere") + "\n");

        // The window kept the web app: its page still takes actions.
        m_service.queue_page_action("invoke:agent_state");
        ASSERT_TRUE(eventually(
            [&] {
                auto const reports = m_service.page_reports();
                return std::count_if(reports.begin(), reports.end(), [](auto const& r) {
                    return r.find(R"("what":"invoke")") != std::string::npos;
                }) == 2;
            },
            PAGE_TIMEOUT_MS));
        auto const homes = m_service.requests();
        auto const loads = std::count_if(homes.begin(), homes.end(), [](auto const& r) { return r.path == "/"; });
        EXPECT_EQ(loads, 1);
    }

    // The names in `folder` with what each holds.
    std::map<std::string, std::string> contents_of(std::filesystem::path const& folder)
    {
        std::map<std::string, std::string> contents;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            contents[entry.path().filename().string()]
                = entry.is_directory() ? "(a folder)" : testing::read_file(entry.path());
        return contents;
    }

    // The permission bits of `path`.
    mode_t mode_of(std::filesystem::path const& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // The bits a new file gets under the umask that the program inherits.
    mode_t usual_file_mode()
    {
        mode_t const mask = ::umask(022);
        ::umask(mask);
        return 0666 & ~mask;
    }

    // Whether the stand-in's small file arrives whole at `path`: a download
    // lands only once it is.
    bool arrives(std::filesystem::path const& path)
    {
        return eventually(
            [&] { return std::filesystem::exists(path) && testing::read_file(path) == "%PDF-1.4 stand-in\n"; }, 15000);
    }

    TEST_F(MainWindow, DownloadsLandInTheDownloadsFolderUnderFreeNames)
    {
        auto const downloads = m_session.downloads();
        // Names the engine uses beside a destination of its own.
        std::ofstream(downloads / "report.pdf.wkdownload") << "mine\n";
        std::ofstream(downloads / "report.pdf.wkdownload~") << "mine too\n";
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        m_service.queue_page_action("download:report.pdf");
        EXPECT_TRUE(arrives(downloads / "report.pdf")) << m_session.stderr_text();
        m_service.queue_page_action("download:report.pdf");
        EXPECT_TRUE(arrives(downloads / "report (2).pdf")) << m_session.stderr_text();

        // Nothing else is there: no work folder, and the files that were
        // there are as they were.
        std::map<std::string, std::string> const expected {
            { "report.pdf", "%PDF-1.4 stand-in\n" },
            { "report (2).pdf", "%PDF-1.4 stand-in\n" },
            { "report.pdf.wkdownload", "mine\n" },
            { "report.pdf.wkdownload~", "mine too\n" },
        };
        EXPECT_TRUE(eventually([&] { return contents_of(downloads) == expected; }, 15000)) << m_session.stderr_text();
        for (char const* name : { "report.pdf", "report (2).pdf" })
            EXPECT_EQ(mode_of(downloads / name), usual_file_mode()) << name;
    }

    TEST_F(MainWindow, DownloadsLandUnderFreeNamesOnAFileSystemThatRefusesRenameFlags)
    {
        // The Downloads folder on a FUSE mount, as on sshfs or ntfs-3g.
        testing::TempDir store;
        auto const downloads = m_session.downloads();
        auto const mount = testing::BindMount::create(store.path(), downloads);
        if (mount.is_error())
            GTEST_SKIP() << "no FUSE mount here: " << mount.error().message;
        std::ofstream(downloads / "data.csv") << "mine\n";
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        for (auto const [name, lands] : { std::pair { "report.pdf", "report.pdf" },
                 std::pair { "report.pdf", "report (2).pdf" }, std::pair { "data.csv", "data (2).csv" } }) {
            m_service.queue_page_action(fmt::format("download:{}", name));
            EXPECT_TRUE(arrives(downloads / lands)) << lands << "\n" << m_session.stderr_text();
        }
        std::map<std::string, std::string> const expected {
            { "report.pdf", "%PDF-1.4 stand-in\n" },
            { "report (2).pdf", "%PDF-1.4 stand-in\n" },
            { "data.csv", "mine\n" },
            { "data (2).csv", "%PDF-1.4 stand-in\n" },
        };
        EXPECT_TRUE(eventually([&] { return contents_of(downloads) == expected; }, 15000)) << m_session.stderr_text();
    }

    TEST_F(MainWindow, WithoutADownloadsFolderADownloadTakesAFreeNameAtHome)
    {
        // No user-dirs file: the person has no XDG download folder.
        std::filesystem::remove(m_session.home() / ".config/user-dirs.dirs");
        auto const home = m_session.home();
        std::ofstream(home / "report.pdf") << "mine\n";
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        m_service.queue_page_action("download:report.pdf");
        EXPECT_TRUE(eventually(
            [&] {
                auto const path = home / "report (2).pdf";
                return std::filesystem::exists(path) && testing::read_file(path) == "%PDF-1.4 stand-in\n";
            },
            15000))
            << m_session.stderr_text();
        EXPECT_EQ(testing::read_file(home / "report.pdf"), "mine\n");
        EXPECT_TRUE(std::filesystem::is_empty(m_session.downloads()));
    }

    // Answers "/e2e/held/NAME" with an attachment named NAME: its start at
    // once, the rest when the gate opens, so that a test can act while
    // downloads are under way. The server's threads share it with the test.
    struct HeldDownloads {
        // Past what the engine reads before it takes the answer for a download.
        std::string const body = "%PDF-1.4 held back\n" + std::string(64 * 1024, 'x');
        std::atomic<int> started = 0;
        testing::Gate gate;

        static std::shared_ptr<HeldDownloads> serve(service::StandInService& service)
        {
            auto held = std::make_shared<HeldDownloads>();
            service.server().Get(
                R"(/e2e/held/(.+))", [held](httplib::Request const& request, httplib::Response& response) {
                    ++held->started;
                    response.set_header(
                        "Content-Disposition", "attachment; filename=\"" + request.matches[1].str() + "\"");
                    response.set_content_provider(held->body.size(), "application/octet-stream",
                        [held](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset > 0)
                                held->gate.pass();
                            std::size_t const part = offset == 0 ? 16 * 1024 : held->body.size() - offset;
                            return sink.write(held->body.data() + offset, part);
                        });
                });
            return held;
        }
    };

    // A test that stops early still lets the server end.
    struct OpenAtEnd {
        std::shared_ptr<HeldDownloads> held;
        ~OpenAtEnd() { held->gate.open(); }
    };

    // The download work folders in `folder`, each with what it holds.
    std::vector<std::vector<std::string>> work_folders_in(std::filesystem::path const& folder)
    {
        std::vector<std::vector<std::string>> found;
        for (auto const& work : testing::entries_starting_with(folder, ".tarvo-ai-download-"))
            found.push_back(testing::names_in(work));
        return found;
    }

    std::string describe(std::vector<std::vector<std::string>> const& folders)
    {
        std::string text;
        for (auto const& names : folders)
            text += fmt::format("[{}]\n", fmt::join(names, ", "));
        return text;
    }

    TEST_F(MainWindow, DownloadsOfOneNameAtOnceEachLandUnderAFreeNameWhenTheyEnd)
    {
        auto const held = HeldDownloads::serve(m_service);
        OpenAtEnd const open_at_end { held };
        auto const downloads = m_session.downloads();
        std::ofstream(downloads / "report.pdf") << "mine\n";
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        // Each is written in a work folder of its own until it is whole; the
        // engine makes its destination there and writes beside it.
        std::vector<std::string> const writing { ".tarvo-ai-download-work", "report.pdf", "report.pdf.wkdownload" };
        for (std::size_t count : { 1, 2 }) {
            m_service.queue_page_action("download:/e2e/held/report.pdf");
            ASSERT_TRUE(eventually(
                [&] {
                    auto const work = work_folders_in(downloads);
                    return work.size() == count
                        && std::ranges::all_of(work, [&](auto const& each) { return each == writing; });
                },
                15000))
                << describe(work_folders_in(downloads)) << m_session.stderr_text();
        }
        EXPECT_EQ(held->started, 2);
        // A name taken meanwhile is passed over, and nothing is replaced.
        std::ofstream(downloads / "report (2).pdf") << "made meanwhile\n";
        held->gate.open();
        std::map<std::string, std::string> const expected {
            { "report.pdf", "mine\n" },
            { "report (2).pdf", "made meanwhile\n" },
            { "report (3).pdf", held->body },
            { "report (4).pdf", held->body },
        };
        EXPECT_TRUE(eventually([&] { return contents_of(downloads) == expected; }, 15000)) << m_session.stderr_text();
    }

    TEST_F(MainWindow, AWorkFolderThatAProgramEndedMidDownloadLeftGoesAtTheNextStart)
    {
        auto const held = HeldDownloads::serve(m_service);
        OpenAtEnd const open_at_end { held };
        auto const downloads = m_session.downloads();
        std::ofstream(downloads / "report.pdf") << "mine\n";
        // A folder of the same name's start that is not ours: it has no marker.
        std::filesystem::create_directory(downloads / ".tarvo-ai-download-Mine01");
        std::ofstream(downloads / ".tarvo-ai-download-Mine01/notes") << "mine too\n";
        start_service();
        {
            auto program = start_program();
            wait_for_report("globals");
            m_service.queue_page_action("download:/e2e/held/report.pdf");
            std::vector<std::string> const writing { ".tarvo-ai-download-work", "report.pdf", "report.pdf.wkdownload" };
            ASSERT_TRUE(eventually([&] { return std::ranges::count(work_folders_in(downloads), writing) == 1; }, 15000))
                << describe(work_folders_in(downloads)) << m_session.stderr_text();
            ::kill(program->pid(), SIGKILL);
            ASSERT_NE(program->wait_for_exit(10000), -1);
        }
        ASSERT_EQ(work_folders_in(downloads).size(), 2u) << "the engine's and ours";

        auto program = start_program();
        std::map<std::string, std::string> const expected {
            { "report.pdf", "mine\n" },
            { ".tarvo-ai-download-Mine01", "(a folder)" },
        };
        EXPECT_TRUE(eventually([&] { return contents_of(downloads) == expected; }, PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        EXPECT_EQ(testing::read_file(downloads / ".tarvo-ai-download-Mine01/notes"), "mine too\n");
    }

    TEST_F(MainWindow, ADownloadThatBreaksOffSaysSoAndLeavesTheFolderAsItWas)
    {
        m_session.set("TARVO_AI_LOG", "1");
        // Promises a megabyte, sends a little and drops the connection.
        m_service.server().Get(R"(/e2e/cut/(.+))", [](httplib::Request const& request, httplib::Response& response) {
            response.set_header("Content-Disposition", "attachment; filename=\"" + request.matches[1].str() + "\"");
            response.set_content_provider(
                1024 * 1024, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    std::string const part(4096, 'x');
                    return sink.write(part.data(), part.size());
                });
        });
        auto const downloads = m_session.downloads();
        std::ofstream(downloads / "data.bin") << "mine\n";
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        auto const address = local_url("127.0.0.1", "/e2e/cut/data.bin");
        m_service.queue_page_action("download:/e2e/cut/data.bin");
        EXPECT_TRUE(eventually(
            [&] {
                return m_session.stderr_text().find("[tarvo-ai] the download of " + address + " failed: ")
                    != std::string::npos;
            },
            15000))
            << m_session.stderr_text();
        // Its work folder goes with it.
        EXPECT_TRUE(eventually(
            [&] {
                return contents_of(downloads) == std::map<std::string, std::string> { { "data.bin", "mine\n" } };
            },
            15000))
            << m_session.stderr_text();
    }

    TEST_F(MainWindow, ClosingHidesTheWindowAndASecondStartShowsIt)
    {
        start_service();
        auto program = start_program();
        wait_for_report("globals");
        auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(window);

        m_x.request_close(*window);
        ASSERT_TRUE(m_x.wait_until_hidden(MAIN_TITLE, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(program->is_running());
        m_x.request_close(*window);

        auto second = start_program();
        EXPECT_EQ(second->wait_for_exit(20000), 0);
        EXPECT_TRUE(m_x.wait_for_visible(MAIN_TITLE, 10000));
        EXPECT_TRUE(program->is_running());
        // The web app was not loaded again: the window was only hidden.
        auto const requests = m_service.requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto const& r) { return r.path == "/"; }), 1);
    }

    TEST_F(MainWindow, TheBridgeLetsOnlyTheWebAppsOriginThrough)
    {
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        // home's origin passes the grant check and the agent answers.
        m_service.queue_page_action("invoke:agent_state");
        auto const granted = wait_for_report("invoke");
        ASSERT_TRUE(granted["result"].contains("answer")) << granted.dump();
        EXPECT_EQ(granted["result"]["answer"]["platform"], "linux") << granted.dump();

        // A page of the sign-in origin stays in the window but holds no grant.
        auto const other_origin = local_url("localhost", "");
        m_service.queue_page_action("navigate:" + local_url("localhost"));
        ASSERT_TRUE(report_from(other_origin, "globals"));
        m_service.queue_page_action("invoke:agent_state");
        auto const refused = report_from(other_origin, "invoke");
        ASSERT_TRUE(refused);
        ASSERT_TRUE((*refused)["result"].contains("error")) << refused->dump();
        EXPECT_NE((*refused)["result"]["error"].get<std::string>().find("This page may not call agent_state."),
            std::string::npos)
            << refused->dump();
    }

    TEST_F(MainWindow, APageCannotWriteALineThatPassesForTheProgramsOwn)
    {
        m_session.set("TARVO_AI_LOG", "1");
        start_service();
        auto program = start_program();
        wait_for_report("globals");

        // The page sends the name percent-encoded; the bridge reads it decoded.
        // Beside line breaks and a terminal's escape, a right-to-left override
        // and a line separator, which would reorder or break what a person reads.
        m_service.queue_page_action("invoke:agent_state\n[tarvo-ai] forged\r\n[updates] forged\x1b[2K\u202egol\u2028");
        auto const refused = wait_for_report("invoke");
        ASSERT_TRUE(refused["result"].contains("error")) << refused.dump();

        auto const written = m_session.stderr_text();
        EXPECT_NE(written.find("[tarvo-ai] bridge refused agent_state\\n[tarvo-ai] forged\\r\\n[updates] "
                               "forged\\u001b[2K\\u202egol\\u2028 from "),
            std::string::npos)
            << written;
        for (char const* forged : { "\n[tarvo-ai] forged", "\n[updates] forged", "\r", "\x1b", "\u202e", "\u2028" })
            EXPECT_EQ(written.find(forged), std::string::npos) << forged << " in:\n" << written;
    }

    TEST_F(MainWindow, CookiesAndSiteStorageOutliveTheRun)
    {
        start_service();
        {
            auto first = start_program();
            auto const globals = wait_for_report("globals");
            EXPECT_EQ(globals["stored"], nullptr);
            m_service.queue_page_action("fetch:test/set-cookie");
            m_service.queue_page_action("store:from the first run");
            // The page takes one action at a time: the third comes once the
            // first two are done.
            m_service.queue_page_action("invoke:agent_state");
            wait_for_report("invoke");
            ASSERT_TRUE(m_service.wait_for([](auto const& r) { return r.path == "/test/set-cookie"; }, 0));
            first->terminate();
        }
        m_service.clear_requests();

        auto second = start_program();
        nlohmann::json globals;
        ASSERT_TRUE(eventually(
            [&] {
                int seen = 0;
                for (auto const& report : m_service.page_reports()) {
                    auto const parsed = nlohmann::json::parse(report);
                    if (parsed["what"] == "globals" && ++seen == 2)
                        globals = parsed["value"];
                }
                return seen == 2;
            },
            PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        auto const load = m_service.wait_for([](auto const& r) { return r.path == "/"; }, 0);
        ASSERT_TRUE(load);
        EXPECT_NE(load->header("Cookie").find("tarvo-e2e=kept"), std::string::npos) << load->header("Cookie");
        EXPECT_EQ(globals["stored"], "from the first run");
        // Kept in the application data folder, named after the identifier.
        EXPECT_TRUE(std::filesystem::exists(m_session.data_folder() / config::APP_IDENTIFIER / "web/cookies.sqlite"));
    }

    TEST_F(MainWindow, ABrokenServiceAddressFallsBackSilently)
    {
        m_session.set("TARVO_AI_URL", "ftp://service.example/");
        m_session.set("TARVO_AUTH_URL", "  ");
        auto program = start_program();
        EXPECT_TRUE(m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(program->is_running());
        EXPECT_EQ(m_session.stderr_text().find("TARVO_AI_URL"), std::string::npos);
        EXPECT_EQ(m_session.stderr_text().find("ftp://"), std::string::npos);
    }

}
}
