// Self-update of an installed program under Xvfb: release builds of the real
// program (a throwaway update key compiled in) installed into a temporary
// prefix the way `cmake --install` lays it out, and the update service's
// stand-in over HTTPS offering the next version, signed with that key.

#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"
#include "support/free_port.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "updates/https_stand_in.h"
#include "updates/package_maker.h"
#include "updates/signing_key.h"
#include "updates/small_file_system.h"
#include "updates/update_service.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tarvo::e2e {
namespace {

    namespace fs = std::filesystem;

    constexpr char MAIN_TITLE[] = "Tarvo AI";
    constexpr char UPDATE_READY[] = "Update ready";
    constexpr char UPDATE_FAILED[] = "Update failed";
    constexpr char INSTALLED_VERSION[] = "1.0.0";
    constexpr char OFFERED_VERSION[] = "1.0.1";
    constexpr int WINDOW_TIMEOUT_MS = 30000;

    class SelfUpdate : public ::testing::Test {
    protected:
        void SetUp() override
        {
            service::register_web_app(m_service);
            m_service.start(testing::free_port());
            m_session.set("TARVO_AI_URL", m_service.base_url());
            m_session.set("TARVO_UPDATES_URL", m_updates.base());
            m_session.set("SSL_CERT_FILE", testing::HttpsStandIn::ca_file());
            offer_the_next_version();
        }

        // The next version's application folder, packed as a release is;
        // `extra_bytes` of noise make its install take a while.
        void offer_the_next_version(std::size_t extra_bytes = 0)
        {
            testing::TempDir staging;
            auto const folder = testing::lay_out_application(staging.path(), TARVO_OFFERED_PROGRAM);
            if (extra_bytes > 0)
                staging.write("tarvo-ai/share/noise", testing::noise(extra_bytes, 11));
            auto const package = staging / "package.tar.gz";
            ASSERT_TRUE(
                testing::run_program({ "tar", "-czf", package.string(), "-C", staging.path().string(), "tarvo-ai" }));
            m_offered_program = testing::read_file(folder / "bin/tarvo-ai");
            offer(testing::read_file(package));
        }

        void offer(std::string const& package)
        {
            testing::SigningKey const release_key(TARVO_RELEASE_BUILDS_DIR);
            auto const signature = release_key.sign(package, std::string("timestamp:1\tversion:") + OFFERED_VERSION);
            m_updates.serve_package(package);
            m_updates.answer(
                200, testing::UpdateService::manifest(OFFERED_VERSION, m_updates.package_url(), signature).dump());
        }

        // Installs a release build as <prefix>/lib/tarvo-ai with the link
        // <prefix>/bin/tarvo-ai, and starts it through the link.
        std::unique_ptr<Program> install_and_start(
            fs::path const& program, testing::Installed installed = testing::Installed::Updatable)
        {
            testing::lay_out_application(m_prefix / "lib", program, installed);
            fs::create_directories(m_prefix / "bin");
            fs::create_symlink("../lib/tarvo-ai/bin/tarvo-ai", m_prefix / "bin/tarvo-ai");
            return m_session.start(m_prefix / "bin/tarvo-ai");
        }

        fs::path installed_program() const { return m_prefix / "lib/tarvo-ai/bin/tarvo-ai"; }

        // The versions that the web app's page was told, one per load.
        std::vector<std::string> versions_seen() const
        {
            std::vector<std::string> versions;
            for (auto const& text : m_service.page_reports()) {
                auto const report = nlohmann::json::parse(text);
                if (report["what"] == "globals" && report["value"]["app"].is_string())
                    versions.push_back(nlohmann::json::parse(std::string(report["value"]["app"]))["version"]);
            }
            return versions;
        }

        bool version_seen(std::string const& version) const
        {
            return eventually(
                [&] {
                    auto const versions = versions_seen();
                    return std::find(versions.begin(), versions.end(), version) != versions.end();
                },
                WINDOW_TIMEOUT_MS);
        }

        // Starts the installed release build and waits until its main
        // window shows the web app at the installed version.
        std::optional<XWindowId> start_installed(
            std::unique_ptr<Program>& program, testing::Installed installed = testing::Installed::Updatable)
        {
            program = install_and_start(TARVO_INSTALLED_PROGRAM, installed);
            auto const main = m_x.wait_for_visible(MAIN_TITLE, WINDOW_TIMEOUT_MS);
            if (!main || !version_seen(INSTALLED_VERSION))
                return std::nullopt;
            return main;
        }

        // Asks for a check from the web app's page, as its menu would, and
        // waits for the dialog that offers the release.
        std::optional<XWindowId> check_from_the_page()
        {
            m_service.queue_page_action("invoke:check_for_updates");
            return update_ready();
        }

        // Offers a next version with `extra_bytes` more in its package, starts
        // the installed build and answers "Restart Now" to the offer.
        std::unique_ptr<Program> restart_now_into_the_next_version(std::size_t extra_bytes)
        {
            offer_the_next_version(extra_bytes);
            std::unique_ptr<Program> program;
            std::optional<XWindowId> dialog;
            if (start_installed(program))
                dialog = check_from_the_page();
            if (!dialog) {
                ADD_FAILURE() << "no update was offered: " << m_session.stderr_text();
                return nullptr;
            }
            m_x.press_keys(*dialog, { "Return" });
            return program;
        }

        std::optional<XWindowId> update_ready()
        {
            auto const dialog = m_x.wait_for_visible(UPDATE_READY, WINDOW_TIMEOUT_MS);
            // A dialog that has just been mapped paints a moment later.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return dialog;
        }

        // The holding folder keeps the application folder and nothing else.
        std::vector<std::string> holding_folder_entries() const { return testing::names_in(m_prefix / "lib"); }

        // Asks for the update, answers "Restart Now" and waits for the
        // "Update failed" dialog; the running version must stay as it was.
        void expect_the_update_to_fail_saying(std::string const& says, std::string const& screenshot_name)
        {
            auto const before = testing::read_file(installed_program());
            auto const dialog = check_from_the_page();
            ASSERT_TRUE(dialog) << m_session.stderr_text();
            m_x.press_keys(*dialog, { "Return" });
            ASSERT_TRUE(m_x.wait_for_visible(UPDATE_FAILED, WINDOW_TIMEOUT_MS)) << m_session.stderr_text();
            screenshot(m_session, screenshot_name);
            auto const lines = m_session.stderr_text();
            auto const line = lines.find("[updates] install failed: ");
            ASSERT_NE(line, std::string::npos) << lines;
            EXPECT_NE(lines.find(says, line), std::string::npos) << lines;
            EXPECT_TRUE(testing::read_file(installed_program()) == before) << "the running version stays";
            EXPECT_EQ(holding_folder_entries(), std::vector<std::string> { "tarvo-ai" });
            EXPECT_EQ(versions_seen(), std::vector<std::string> { INSTALLED_VERSION }) << "no restart";
        }

        Session m_session;
        service::StandInService m_service;
        testing::UpdateService m_updates { std::string("/api/updates/tarvo-ai/linux/x86_64/") + INSTALLED_VERSION };
        XDisplay m_x { m_session.display() };
        testing::TempDir m_prefix;
        // A small disk for the holding folder; unmounted before m_prefix goes.
        std::unique_ptr<testing::SmallFileSystem> m_small_disk;
        std::string m_offered_program;
    };

    TEST_F(SelfUpdate, RestartNowInstallsTheReleaseAndStartsItAgainAsTheNewVersion)
    {
        std::unique_ptr<Program> program;
        ASSERT_TRUE(start_installed(program)) << m_session.stderr_text();

        auto const dialog = check_from_the_page();
        ASSERT_TRUE(dialog) << m_session.stderr_text();
        screenshot(m_session, "update-ready");
        EXPECT_EQ(m_updates.checks(), 1);
        EXPECT_EQ(m_updates.downloads(), 1);
        EXPECT_EQ(testing::read_file(installed_program()), testing::read_file(TARVO_INSTALLED_PROGRAM))
            << "nothing is installed before the person answers";

        // "Restart Now" is the dialog's default button.
        m_x.press_keys(*dialog, { "Return" });
        ASSERT_TRUE(version_seen(OFFERED_VERSION)) << m_session.stderr_text();
        EXPECT_TRUE(program->is_running()) << "the program restarts in place";
        EXPECT_EQ(testing::read_file(installed_program()), m_offered_program);
        EXPECT_EQ(holding_folder_entries(), std::vector<std::string> { "tarvo-ai" });
        EXPECT_TRUE(m_x.wait_for_visible(MAIN_TITLE, WINDOW_TIMEOUT_MS));
        program->terminate();
    }

    TEST_F(SelfUpdate, LaterLeavesTheRunningVersionAndInstallsAtQuit)
    {
        std::unique_ptr<Program> program;
        auto const main = start_installed(program);
        ASSERT_TRUE(main) << m_session.stderr_text();

        auto const dialog = check_from_the_page();
        ASSERT_TRUE(dialog) << m_session.stderr_text();
        m_x.press_keys(*dialog, { "Escape" });
        EXPECT_TRUE(m_x.wait_until_hidden(UPDATE_READY, WINDOW_TIMEOUT_MS));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(testing::read_file(installed_program()), testing::read_file(TARVO_INSTALLED_PROGRAM));

        m_x.press_keys(*main, { "Control_L+q" });
        EXPECT_EQ(program->wait_for_exit(WINDOW_TIMEOUT_MS), 0) << m_session.stderr_text();
        EXPECT_EQ(testing::read_file(installed_program()), m_offered_program);
        EXPECT_EQ(holding_folder_entries(), std::vector<std::string> { "tarvo-ai" });
        EXPECT_EQ(versions_seen(), std::vector<std::string> { INSTALLED_VERSION }) << "no restart";
    }

    TEST_F(SelfUpdate, APackageWhoseProgramIsAHardLinkToNothingIsNotInstalled)
    {
        using Kind = testing::PackageEntry::Kind;
        auto entries = testing::application_entries("new");
        entries[3] = { Kind::HardLink, "tarvo-ai/bin/tarvo-ai", "tarvo-ai/bin/missing" };
        auto const package = testing::make_package(entries);
        offer(std::string(package.begin(), package.end()));

        std::unique_ptr<Program> program;
        ASSERT_TRUE(start_installed(program)) << m_session.stderr_text();
        expect_the_update_to_fail_saying("a hard link to \"tarvo-ai/bin/missing\"", "update-failed-hard-link");
        EXPECT_TRUE(program->is_running());
        program->terminate();
    }

    TEST_F(SelfUpdate, ADistributionPackagesCopyDownloadsTheUpdateButIsNeverReplaced)
    {
        std::unique_ptr<Program> program;
        ASSERT_TRUE(start_installed(program, testing::Installed::Packaged)) << m_session.stderr_text();
        auto const files_before = testing::tree_of(m_prefix.path());
        expect_the_update_to_fail_saying(
            "is not an application folder of Tarvo AI: it has no .tarvo-ai-application file, so it is not replaced.",
            "update-failed-packaged");
        EXPECT_EQ(m_updates.downloads(), 1) << "it checks and downloads as usual";
        EXPECT_EQ(testing::tree_of(m_prefix.path()), files_before) << "every file stays as it was";
        EXPECT_TRUE(program->is_running());
        program->terminate();
    }

    TEST_F(SelfUpdate, AFullDiskFailsTheUpdateAndKeepsTheRunningVersion)
    {
        // Room for the installed program, not for a second one beside it.
        std::string why_not;
        m_small_disk = testing::SmallFileSystem::mount(
            m_prefix / "lib", fs::file_size(TARVO_INSTALLED_PROGRAM) + 256 * 1024, why_not);
        if (!m_small_disk)
            GTEST_SKIP() << why_not;
        std::unique_ptr<Program> program;
        ASSERT_TRUE(start_installed(program)) << m_session.stderr_text();
        expect_the_update_to_fail_saying(std::strerror(ENOSPC), "update-failed-full-disk");
        EXPECT_TRUE(program->is_running());
        program->terminate();
    }

    TEST_F(SelfUpdate, QuittingWhileRestartNowInstallsLetsTheInstallEnd)
    {
        auto program = restart_now_into_the_next_version(48 << 20);
        ASSERT_TRUE(program);
        ASSERT_TRUE(m_x.wait_until_hidden(UPDATE_READY, WINDOW_TIMEOUT_MS));
        kill(program->pid(), SIGTERM);
        // The quit comes while the install runs, or, on a quick machine,
        // after the restart it ends in; either way the install is whole.
        if (auto const status = program->wait_for_exit(WINDOW_TIMEOUT_MS); status == -1) {
            EXPECT_TRUE(version_seen(OFFERED_VERSION)) << m_session.stderr_text();
            program->terminate();
        } else {
            EXPECT_EQ(status, 0) << m_session.stderr_text();
        }
        EXPECT_TRUE(testing::read_file(installed_program()) == m_offered_program) << "the new version is whole";
        EXPECT_TRUE(fs::exists(m_prefix / "lib/tarvo-ai/share/noise"));
        EXPECT_EQ(holding_folder_entries(), std::vector<std::string> { "tarvo-ai" });
    }

    TEST_F(SelfUpdate, AnInstallCutShortByAKillLeavesAProgramThatStartsAndTidiesUp)
    {
        auto program = restart_now_into_the_next_version(48 << 20);
        ASSERT_TRUE(program);
        // Killed while its work folder is there, unless the install has
        // ended and restarted already.
        ASSERT_TRUE(eventually(
            [&] {
                auto const versions = versions_seen();
                return holding_folder_entries().size() > 1
                    || std::find(versions.begin(), versions.end(), OFFERED_VERSION) != versions.end();
            },
            WINDOW_TIMEOUT_MS));
        kill(program->pid(), SIGKILL);
        program->wait_for_exit(WINDOW_TIMEOUT_MS);

        // The application folder holds one version or the other, which
        // starts and removes what the cut-short install left.
        auto const installed = testing::read_file(installed_program());
        EXPECT_TRUE(installed == m_offered_program || installed == testing::read_file(TARVO_INSTALLED_PROGRAM));
        auto again = m_session.start(m_prefix / "bin/tarvo-ai");
        ASSERT_TRUE(m_x.wait_for_visible(MAIN_TITLE, WINDOW_TIMEOUT_MS)) << m_session.stderr_text();
        EXPECT_TRUE(eventually(
            [&] { return holding_folder_entries() == std::vector<std::string> { "tarvo-ai" }; }, WINDOW_TIMEOUT_MS));
        again->terminate();
    }

    TEST_F(SelfUpdate, TheScheduledCheckOffersTheReleaseByItself)
    {
        // This build makes its first check three seconds after start.
        auto program = install_and_start(TARVO_INSTALLED_SOON_PROGRAM);
        auto const dialog = update_ready();
        ASSERT_TRUE(dialog) << m_session.stderr_text();
        EXPECT_EQ(m_updates.checks(), 1);
        EXPECT_TRUE(
            m_updates.last_check().starts_with(std::string("/api/updates/tarvo-ai/linux/x86_64/") + INSTALLED_VERSION))
            << m_updates.last_check();
        EXPECT_TRUE(program->is_running());
        program->terminate();
    }

}
}
