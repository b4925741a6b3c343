#include "updates/check.h"
#include "updates/dialogs.h"
#include "updates/help_menu.h"
#include "updates/install.h"
#include "updates/package_maker.h"
#include "updates/signing_key.h"
#include "updates/start.h"
#include "updates/transfer_limits.h"
#include "updates/unruly_answers.h"
#include "updates/update_service.h"
#include "updates/updates.h"

#include "support/fake_shell.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvo::updates {
namespace {

    namespace fs = std::filesystem;
    using platform::MessageKind;
    using testing::FakeApplication;
    using testing::SigningKey;
    using testing::TempDir;
    using testing::TrustStandIns;
    using testing::UpdateService;

    // The text of the "Update ready" dialog for version 0.1.1, shared by the tests that offer that
    // release.
    constexpr char READY_TEXT[]
        = "Tarvo AI 0.1.1 is ready. Restart now to finish updating. Or keep working: it installs "
          "when you quit Tarvo AI.";

    // Polls every 10 ms and gives up after 30 seconds, returning whether `done` became true. It is
    // used where the work runs on another thread.
    template<typename Predicate> bool wait_until(Predicate done)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // An application as the program makes it: identity, update settings with a
    // throwaway key, and the update state registered.
    void prepare(FakeApplication& application, SigningKey const& key)
    {
        auto& context = application.edit_context();
        context.identity.product_name = "Tarvo AI";
        context.identity.version = "0.1.0-build.11";
        context.updates.public_key = key.public_key();
        // With this on, the signature must cover the announced version, which is how a release
        // signed for another version fails its check.
        context.updates.require_signed_version = true;
        application.manage(std::make_shared<Updates>());
    }

    class Checks : public ::testing::Test {
    protected:
        Checks()
        {
            prepare(application, key);
            // The address is set before any check runs, and the package is served from the start,
            // so any manifest offered later can point at it.
            setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
            service.serve_package(package);
        }
        // Unsetting on teardown keeps this service's address from reaching later tests.
        ~Checks() override { unsetenv("TARVO_UPDATES_URL"); }

        // Every check is then answered with a manifest announcing `version`, whose signature
        // covers the package bytes and "version:" plus signed_for. Passing two different values
        // makes a release signed for another version.
        void offer(std::string const& version, std::string const& signed_for)
        {
            service.answer(200,
                UpdateService::manifest(version, service.package_url(), key.sign(package, "version:" + signed_for))
                    .dump());
        }

        // Runs a check and answers what it wrote on standard error.
        std::string checked(bool manual)
        {
            ::testing::internal::CaptureStderr();
            check(application, manual);
            return ::testing::internal::GetCapturedStderr();
        }

        Updates& updates() { return updates_of(application); }

        // Members are built in order, trust first and the application last after its data folder,
        // and are destroyed in reverse.
        TrustStandIns trust;
        SigningKey key;
        UpdateService service;
        TempDir data;
        FakeApplication application { data.path() };
        std::string const package { "package bytes" };
    };

    TEST_F(Checks, ARequestedCheckSaysWhenThereIsNoUpdate)
    {
        // 204 means there is no update: a manual check writes nothing and shows one info dialog.
        service.answer(204);
        EXPECT_EQ(checked(true), "");
        auto const dialogs = application.dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "You're up to date");
        EXPECT_EQ(dialogs[0].text, "Tarvo AI 0.1.0-build.11 is the newest version.");
        EXPECT_EQ(dialogs[0].kind, MessageKind::Info);
        EXPECT_FALSE(dialogs[0].confirm_button);
        EXPECT_FALSE(updates().busy);

        // A scheduled check shows nothing.
        EXPECT_EQ(checked(false), "");
        EXPECT_EQ(application.dialogs().size(), 1u);
        // Both checks reached the service, so the scheduled check asked too, just silently.
        EXPECT_EQ(service.checks(), 2);
    }

    TEST_F(Checks, AFailureIsAlwaysWrittenAndShownOnlyWhenAsked)
    {
        // With 404, both checks log the same line; only the manual check adds a dialog, whose text
        // puts that line after the advice.
        service.answer(404);
        EXPECT_EQ(checked(false), "[updates] Could not fetch a valid release JSON from the remote\n");
        EXPECT_TRUE(application.dialogs().empty());
        EXPECT_EQ(checked(true), "[updates] Could not fetch a valid release JSON from the remote\n");
        auto const dialogs = application.dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Update check failed");
        EXPECT_EQ(dialogs[0].text,
            "Tarvo AI couldn't check for updates. Check your connection and try again.\n\nCould not fetch a valid "
            "release JSON from the remote");
        EXPECT_EQ(dialogs[0].kind, MessageKind::Warning);
        EXPECT_FALSE(updates().busy);
    }

    TEST_F(Checks, AnUpdateAddressThatCannotBeUsedFailsEveryCheck)
    {
        // With an empty base, the address is only the relative path, which fails to parse.
        setenv("TARVO_UPDATES_URL", "", 1);
        EXPECT_EQ(checked(false),
            "[updates] bad update URL /api/updates/tarvo-ai/{{target}}/{{arch}}/{{current_version}}?build=11: relative "
            "URL without a base\n");
        setenv("TARVO_UPDATES_URL", ("http" + service.base().substr(5)).c_str(), 1);
        EXPECT_EQ(
            checked(false), "[updates] The configured updater endpoint must use a secure protocol like `https`.\n");
        EXPECT_EQ(service.checks(), 0);
    }

    TEST_F(Checks, ANewReleaseIsOfferedAndWaits)
    {
        // Signed for the version it announces, so the check accepts it.
        offer("0.1.1", "0.1.1");
        // A scheduled check offers it unprompted.
        EXPECT_EQ(checked(false), "");
        auto dialogs = application.dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Update ready");
        EXPECT_EQ(dialogs[0].text, READY_TEXT);
        EXPECT_EQ(dialogs[0].kind, MessageKind::Info);
        EXPECT_EQ(dialogs[0].confirm_button, "Restart Now");
        EXPECT_EQ(dialogs[0].cancel_button, "Later");
        EXPECT_EQ(updates().pending_version(), "0.1.1");
        // The package is downloaded during the check, before the person answers the dialog.
        EXPECT_EQ(service.downloads(), 1);

        // "Later": it stays. A requested check offers it again without asking
        // the service; a scheduled one leaves it alone.
        application.answer_dialog(0, false);
        EXPECT_EQ(updates().pending_version(), "0.1.1");
        EXPECT_EQ(checked(true), "");
        dialogs = application.dialogs();
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].text, READY_TEXT);
        EXPECT_EQ(checked(false), "");
        EXPECT_EQ(application.dialogs().size(), 2u);
        // Still one check and one download: the manual recheck reused the pending release.
        EXPECT_EQ(service.checks(), 1);
        EXPECT_EQ(service.downloads(), 1);
    }

    TEST_F(Checks, AReleaseThatFailsItsChecksNeverWaits)
    {
        // Announced as 0.1.1 but signed for 0.1.2, so the check rejects it and keeps nothing
        // pending.
        offer("0.1.1", "0.1.2");
        EXPECT_EQ(checked(true),
            "[updates] The update was signed for version 0.1.2 but the update endpoint announced version 0.1.1. The "
            "endpoint response may have been tampered with to force installing a different release.\n");
        EXPECT_EQ(updates().pending_version(), std::nullopt);
        ASSERT_EQ(application.dialogs().size(), 1u);
        EXPECT_EQ(application.dialogs()[0].title, "Update check failed");
    }

    // An update service that trickles or answers too much fails the check
    // within the check's limits, and the next check runs.
    TEST_F(Checks, AnAnswerBeyondItsLimitsEndsTheCheck)
    {
        // Two-second overall limits keep the trickling cases short; the expected messages quote
        // that number.
        updates().limits.check.overall = std::chrono::seconds(2);
        updates().limits.download.overall = std::chrono::seconds(2);
        struct Case {
            char const* name;
            // Whether the manifest misbehaves; otherwise the package does.
            bool manifest;
            std::function<void(httplib::Response&)> answer;
            char const* message;
        };
        // Each size case asks for one byte more than its limit: MAX_MANIFEST_BYTES + 1 or
        // MAX_PACKAGE_BYTES + 1.
        std::vector<Case> const cases = {
            { "a trickling manifest", true, testing::trickle,
                "The update service's answer did not arrive within 2 seconds." },
            { "a manifest past its size", true,
                [](httplib::Response& response) { testing::white_space(response, MAX_MANIFEST_BYTES + 1, false); },
                "The update service's answer is larger than 1 MiB." },
            { "a manifest announced past its size", true,
                [](httplib::Response& response) { testing::white_space(response, MAX_MANIFEST_BYTES + 1, true); },
                "The update service's answer is larger than 1 MiB." },
            { "a package announced past its size", false,
                [](httplib::Response& response) { testing::white_space(response, MAX_PACKAGE_BYTES + 1, true); },
                "The update package is larger than 2 GiB." },
            { "a trickling package", false, testing::trickle, "The update package did not arrive within 2 seconds." },
        };
        for (auto const& c : cases) {
            testing::HttpsStandIn unruly;
            unruly.server().Get(
                ".*", [&c](httplib::Request const&, httplib::Response& response) { c.answer(response); });
            unruly.start();
            // A misbehaving manifest sends the check itself to the unruly server. Otherwise the
            // real service answers with a good manifest whose package address points at the unruly
            // one.
            if (c.manifest) {
                setenv("TARVO_UPDATES_URL", unruly.base().c_str(), 1);
            } else {
                setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
                service.answer(200,
                    UpdateService::manifest(
                        "0.1.1", unruly.base() + "/package.tar.gz", key.sign(package, "version:0.1.1"))
                        .dump());
            }
            // Dialogs accumulate across cases, so each case expects exactly one more dialog than
            // before it.
            auto const shown = application.dialogs().size();
            EXPECT_EQ(checked(true), fmt::format("[updates] {}\n", c.message)) << c.name;
            auto const dialogs = application.dialogs();
            ASSERT_EQ(dialogs.size(), shown + 1) << c.name;
            EXPECT_EQ(dialogs.back().text,
                fmt::format(
                    "Tarvo AI couldn't check for updates. Check your connection and try again.\n\n{}", c.message))
                << c.name;
            // After each failure, busy must be cleared and nothing left pending; while busy is
            // set, a new check ends at once, and the next case could not run.
            EXPECT_FALSE(updates().busy) << c.name;
            EXPECT_EQ(updates().pending_version(), std::nullopt) << c.name;
        }

        // After all the failures, a normal check still reaches the service and reports up to date.
        setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
        service.answer(204);
        EXPECT_EQ(checked(true), "");
        EXPECT_EQ(application.dialogs().back().title, "You're up to date");
    }

    // A server on loopback that takes connections and never says a word.
    class SilentServer {
    public:
        // Binds to port 0 on loopback, because the zeroed address leaves the port at 0, so the
        // kernel picks a free port; getsockname then reads that port back. Any step that fails
        // throws.
        SilentServer()
        {
            m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            // The kernel completes the connections of the backlog; nothing
            // accepts them.
            if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
                || listen(m_socket, 8) != 0
                || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                throw std::runtime_error("the silent server could not listen");
            // sin_port is in network byte order; ntohs turns it into the port number.
            m_port = ntohs(address.sin_port);
        }
        ~SilentServer() { close(m_socket); }
        SilentServer(SilentServer const&) = delete;
        SilentServer& operator=(SilentServer const&) = delete;

        // An https base, so the client attempts TLS against a server that never answers.
        std::string base() const { return fmt::format("https://127.0.0.1:{}", m_port); }

    private:
        int m_socket { -1 };
        int m_port { 0 };
    };

    // A check or download that cannot reach its server tells the person why
    // in plain words; the "[updates] " line keeps the HTTP library's own.
    TEST_F(Checks, ATransferThatFailsIsExplainedInPlainWords)
    {
        updates().limits.check.connect = std::chrono::milliseconds(300);
        SilentServer const silent;
        testing::HttpsStandIn looping;
        // Redirects every request to its own path, so the client keeps following redirects until
        // its limit, which the expected text gives as ten.
        looping.server().Get(".*",
            [](httplib::Request const& request, httplib::Response& response) { response.set_redirect(request.path); });
        looping.start();
        TempDir const roots;
        // A trust file for another authority; with SSL_CERT_FILE pointing at it, the service's
        // certificate fails verification.
        auto const untrusting = testing::HttpsStandIn::other_authority(roots);
        int const closed = testing::closed_port();
        auto const closed_base = fmt::format("https://127.0.0.1:{}", closed);

        struct Case {
            char const* name;
            std::string check_base;
            // Where the offered package lies; empty: the check fails first.
            std::string package_url;
            // SSL_CERT_FILE for the case; empty: the stand-ins' authority.
            std::string trust_roots;
            std::string library_words;
            char const* plain_words;
        };
        // The first four cases fail in the check itself. The last two get a good manifest whose
        // package address is either unreachable or plain http, so their failure comes from the
        // download.
        std::vector<Case> const cases = {
            { "a closed port", closed_base, "", "", fmt::format("Failed to connect to 127.0.0.1 port {}", closed),
                "The update server refused the connection or couldn't be reached." },
            { "a server that never answers", silent.base(), "", "", "timeout",
                "The update server took too long to answer." },
            { "an untrusted certificate", service.base(), "", untrusting, "SSL certificate problem",
                "The update server's certificate isn't trusted." },
            { "endless redirects", looping.base(), "", "", "Maximum (10) redirects followed",
                "The update server redirected the request too many times." },
            { "a package behind a closed port", service.base(), closed_base + "/package.tar.gz", "",
                fmt::format("Failed to connect to 127.0.0.1 port {}", closed),
                "The update server refused the connection or couldn't be reached." },
            { "a package over plain http", service.base(), fmt::format("http://127.0.0.1:{}/p", closed), "",
                "Protocol \"http\" not supported", "The update server gave an address without a secure connection." },
        };
        for (auto const& c : cases) {
            setenv("TARVO_UPDATES_URL", c.check_base.c_str(), 1);
            setenv(
                "SSL_CERT_FILE", (c.trust_roots.empty() ? testing::HttpsStandIn::ca_file() : c.trust_roots).c_str(), 1);
            // Only the package cases set a manifest; in the others, the check fails before any
            // manifest would matter.
            if (!c.package_url.empty())
                service.answer(
                    200, UpdateService::manifest("0.1.1", c.package_url, key.sign(package, "version:0.1.1")).dump());
            auto const shown = application.dialogs().size();
            auto const line = checked(true);
            // The logged line must start with "[updates] " and carry the library's words, while
            // the plain explanation appears only in the dialog.
            EXPECT_EQ(line.rfind("[updates] ", 0), 0u) << c.name << ": " << line;
            EXPECT_NE(line.find(c.library_words), std::string::npos) << c.name << ": " << line;
            EXPECT_EQ(line.find(c.plain_words), std::string::npos) << c.name << ": " << line;
            auto const dialogs = application.dialogs();
            ASSERT_EQ(dialogs.size(), shown + 1) << c.name;
            EXPECT_EQ(dialogs.back().title, "Update check failed") << c.name;
            EXPECT_EQ(dialogs.back().text,
                fmt::format(
                    "Tarvo AI couldn't check for updates. Check your connection and try again.\n\n{}", c.plain_words))
                << c.name;
            EXPECT_EQ(updates().pending_version(), std::nullopt) << c.name;
        }
    }

    TEST_F(Checks, ACheckWhileAnotherRunsEndsAtOnce)
    {
        // Setting busy by hand stands for a check that is already running. The new check returns
        // without contacting the service or showing anything.
        updates().busy = true;
        service.answer(204);
        EXPECT_EQ(checked(true), "");
        EXPECT_EQ(service.checks(), 0);
        EXPECT_TRUE(application.dialogs().empty());
        // The running check is not disturbed.
        EXPECT_TRUE(updates().busy);
    }

    TEST_F(Checks, RestartNowThatCannotInstallSaysSoTwice)
    {
        offer("0.1.1", "0.1.1");
        EXPECT_EQ(checked(false), "");
        // This test program does not lie in an application folder of ours.
        ::testing::internal::CaptureStderr();
        // Restart Now runs the install away from this call, so the test polls for the second
        // dialog.
        application.answer_dialog(0, true);
        ASSERT_TRUE(wait_until([&] { return application.dialogs().size() == 2; }));
        auto const lines = ::testing::internal::GetCapturedStderr();
        auto const failure = application.dialogs()[1];
        EXPECT_EQ(failure.title, "Update failed");
        EXPECT_EQ(failure.kind, MessageKind::Warning);
        // The dialog text is a fixed lead followed by the error message, and the logged line must
        // carry that same message.
        ASSERT_EQ(failure.text.rfind("The update couldn't be installed.\n\n", 0), 0u);
        auto const message = failure.text.substr(std::string("The update couldn't be installed.\n\n").size());
        EXPECT_EQ(lines, fmt::format("[updates] install failed: {}\n", message));
        EXPECT_EQ(application.restarts(), 0);
        // A failed install drops the pending release rather than offering it again.
        EXPECT_EQ(updates().pending_version(), std::nullopt);
    }

    class Installers : public ::testing::Test {
    protected:
        // The install folder starts with the executable holding "old" and with MARKER_FILE holding
        // MARKER_TEXT, so installed() shows whether an install replaced the executable.
        Installers()
        {
            prepare(application, key);
            folder.write("lib/tarvo-ai/bin/tarvo-ai", "old");
            folder.write(std::string("lib/tarvo-ai/") + MARKER_FILE, MARKER_TEXT);
        }

        fs::path executable() const { return folder / "lib/tarvo-ai/bin/tarvo-ai"; }
        std::string installed() const { return testing::read_file(executable()); }

        // Places the release directly under pending_lock, skipping any check; the release names
        // executable() as the file to replace.
        void make_pending(std::vector<std::uint8_t> package)
        {
            auto& updates = updates_of(application);
            std::lock_guard lock(updates.pending_lock);
            updates.pending
                = PendingUpdate { Release { .manifest = { .version_text = "0.1.1" }, .executable = executable() },
                      std::move(package) };
        }

        // Runs the install on quit with the running executable's path, given either as a path or
        // as an error, and returns what it wrote on standard error.
        std::string quit_with(Result<fs::path> running)
        {
            ::testing::internal::CaptureStderr();
            install_on_quit_from(application, std::move(running));
            return ::testing::internal::GetCapturedStderr();
        }

        SigningKey key;
        TempDir folder;
        TempDir data;
        FakeApplication application { data.path() };
        std::vector<std::uint8_t> const good { testing::make_package(testing::application_entries("new")) };
    };

    TEST_F(Installers, RestartNowInstallsOnceAndRestarts)
    {
        make_pending(good);
        install_and_restart(application);
        EXPECT_EQ(installed(), "new");
        EXPECT_EQ(application.restarts(), 1);
        // A second "Restart Now" finds nothing left to install.
        install_and_restart(application);
        EXPECT_EQ(application.restarts(), 1);
        // Nor does the exit that the restart goes through.
        EXPECT_EQ(quit_with(executable()), "");
        EXPECT_TRUE(application.dialogs().empty());
    }

    TEST_F(Installers, RestartNowFromTheDialogRunsOnAThreadOfItsOwn)
    {
        make_pending(good);
        ask_to_restart(application, "0.1.1");
        ask_to_restart(application, "0.1.1");
        application.answer_dialog(0, true);
        application.answer_dialog(1, true);
        ASSERT_TRUE(wait_until([&] { return application.restarts() >= 1; }));
        EXPECT_EQ(installed(), "new");
    }

    TEST_F(Installers, QuitLetsAnInstallThatRestartNowStartedEnd)
    {
        // Large enough that the install still runs when the exit comes.
        auto entries = testing::application_entries("new");
        // 12 << 20 bytes is 12 MiB.
        entries.push_back({ testing::PackageEntry::Kind::File, "tarvo-ai/share/large", testing::noise(12 << 20, 7) });
        make_pending(testing::make_package(entries));
        // The names directly under lib; once an install has finished, only "tarvo-ai" is left.
        auto const holding_entries = [&] { return testing::names_in(folder / "lib"); };

        std::thread restart([&] { install_and_restart(application); });
        // Its work folder shows that it runs, unless it has ended already.
        ASSERT_TRUE(wait_until([&] { return holding_entries().size() > 1 || application.restarts() > 0; }));
        // Quitting while the restart's install runs writes nothing, and when it returns the new
        // executable is in place and nothing else remains in lib.
        EXPECT_EQ(quit_with(executable()), "");
        EXPECT_EQ(installed(), "new");
        EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" });
        // The restart thread is joined only after those checks, and it restarts exactly once.
        restart.join();
        EXPECT_EQ(application.restarts(), 1);
    }

    TEST_F(Installers, QuitInstallsWhereTheHoldingFolderTakesAFile)
    {
        make_pending(good);
        EXPECT_EQ(quit_with(executable()), "");
        EXPECT_EQ(installed(), "new");
        EXPECT_EQ(updates_of(application).pending_version(), std::nullopt);
        EXPECT_EQ(application.restarts(), 0);
    }

    TEST_F(Installers, QuitGivesUpSilently)
    {
        // A file named like this process's probe is placed in lib beforehand. The first case
        // relies on it, and it must survive every case untouched.
        auto const probe = folder.write(fmt::format("lib/.tarvo-update-{}", getpid()), "left over");
        struct Case {
            char const* name;
            Result<fs::path> running;
        };
        for (auto& [name, running] : std::vector<Case> {
                 { "a probe file of that name exists", executable() },
                 { "no executable path", Error("gone") },
                 { "too few folders", fs::path("/tarvo-ai") },
                 { "a holding folder that is none", folder / "missing/tarvo-ai/bin/tarvo-ai" },
             }) {
            // Each case sets the pending release again, because each silent give-up drops it.
            make_pending(good);
            EXPECT_EQ(quit_with(running), "") << name;
            EXPECT_EQ(installed(), "old") << name;
            EXPECT_EQ(updates_of(application).pending_version(), std::nullopt) << name;
        }
        EXPECT_EQ(testing::read_file(probe), "left over");
    }

    TEST_F(Installers, QuitReportsOnlyTheInstallsOwnFailure)
    {
        // One hundred 'x' bytes are not an archive, so the install fails while reading the
        // package. Only that failure is logged, and quitting shows no dialog.
        make_pending(std::vector<std::uint8_t>(100, 'x'));
        EXPECT_EQ(quit_with(executable()),
            "[updates] install on quit failed: The update package could not be read: Unrecognized archive format\n");
        EXPECT_EQ(installed(), "old");
        EXPECT_TRUE(application.dialogs().empty());
    }

    TEST(UpdaterThread, ChecksAfterThirtySecondsThenFourHoursAfterEachCheck)
    {
        TrustStandIns trust;
        SigningKey key;
        UpdateService service;
        service.answer(204);
        setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
        TempDir data;
        // The thread lives as long as the process, and so must its application.
        auto* application = new FakeApplication(data.path());
        prepare(*application, key);

        // What the thread's pauses saw. Like the application, it outlives the
        // test: the thread stays in its third pause until the process ends.
        struct Pauses {
            std::mutex lock;
            std::condition_variable never;
            std::vector<std::chrono::milliseconds> pauses;
            std::vector<int> checks_before;
        };
        auto* seen = new Pauses;
        // The thread calls sleep before each check, first with `first` and then with `interval`,
        // so the record shows the schedule without any real waiting.
        start(*application,
            Schedule {
                .first = std::chrono::seconds(30),
                .interval = std::chrono::hours(4),
                .sleep =
                    [seen, checks = &service](std::chrono::milliseconds pause) {
                        std::unique_lock held(seen->lock);
                        seen->pauses.push_back(pause);
                        // Recording the service's check count at each pause shows that exactly one
                        // check ran between consecutive pauses.
                        seen->checks_before.push_back(checks->checks());
                        // The predicate is always false, so the third pause never returns. The
                        // wait only releases the lock, which lets the test read the record.
                        if (seen->pauses.size() == 3)
                            seen->never.wait(held, [] { return false; });
                    },
            });
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard held(seen->lock);
            return seen->pauses.size() == 3;
        }));
        {
            std::lock_guard held(seen->lock);
            EXPECT_EQ(seen->pauses,
                (std::vector<std::chrono::milliseconds> {
                    std::chrono::seconds(30), std::chrono::hours(4), std::chrono::hours(4) }));
            EXPECT_EQ(seen->checks_before, (std::vector<int> { 0, 1, 2 }));
        }
        // No dialogs appear: scheduled checks that find no update stay silent.
        EXPECT_TRUE(application->dialogs().empty());
        unsetenv("TARVO_UPDATES_URL");
    }

    TEST(HelpMenu, HoldsTheUpdateCheckAlone)
    {
        TempDir data;
        FakeApplication application(data.path());
        // The Help menu must hold a single plain item for the update check, with no accelerator.
        auto const menu = help_menu(application);
        ASSERT_TRUE(menu.is_ok()) << menu.error().message;
        EXPECT_EQ(menu.value().title, "Help");
        ASSERT_EQ(menu.value().entries.size(), 1u);
        auto const& item = menu.value().entries[0];
        EXPECT_EQ(item.kind, platform::MenuEntry::Kind::Item);
        EXPECT_EQ(item.id, "check-for-updates");
        EXPECT_EQ(item.text, "Check for Updates\u2026");
        EXPECT_EQ(item.accelerator, std::nullopt);
    }

}
}
