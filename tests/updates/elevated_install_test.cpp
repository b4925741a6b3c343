/*
 * Tests install_with_administrator_rights against a release build laid out in a temporary folder,
 * with a shell-script pkexec standing in for the real one. The script appends its arguments to
 * pkexec.log and then runs a tail that each test can swap through use_pkexec; by default the tail
 * executes the command it was given. Each test signs m_package with the release key or a
 * stranger's key and calls install. It then checks the installed program's contents and modes, the
 * log, or the error message. Refused installs are checked with expect_installed_version_whole.
 */
#include "updates/elevated_install.h"
#include "updates/install.h"
#include "updates/package_maker.h"
#include "updates/signing_key.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    namespace fs = std::filesystem;

    // A release build installed in a temporary folder, and a pkexec of our own
    // in its place: it notes how it was called and runs the command, as the
    // real one does once the person has authenticated (the tests run with
    // those rights already), or refuses like it.
    class ElevatedInstall : public ::testing::Test {
    protected:
        // Runs before every test, so each test starts with a fresh install and the pass-through
        // pkexec.
        ElevatedInstall()
        {
            testing::lay_out_application(m_folder / "lib", TARVO_INSTALLED_PROGRAM);
            use_pkexec(R"(exec "$@")");
        }

        // Rewrites the whole script, so a later call replaces the earlier tail, but every call
        // keeps logging to the same pkexec.log. The printf line writes all arguments joined by
        // spaces, one line per invocation.
        void use_pkexec(std::string const& then)
        {
            auto const script = m_folder.write("tools/pkexec",
                "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + (m_folder / "pkexec.log").string() + "\"\n" + then + "\n");
            // Without execute permission the script could not be run as pkexec at all.
            fs::permissions(script, fs::perms::owner_all);
        }

        fs::path app() const { return m_folder / "lib/tarvo-ai"; }
        fs::path program() const { return app() / "bin/tarvo-ai"; }
        // An empty string means the script was never started.
        std::string pkexec_log() const
        {
            return fs::exists(m_folder / "pkexec.log") ? testing::read_file(m_folder / "pkexec.log") : "";
        }

        // Passes the script's path explicitly, so the real pkexec is never involved.
        Result<void> install(std::string const& version, std::string const& signature)
        {
            return install_with_administrator_rights(
                program(), version, signature, m_package, m_folder / "tools/pkexec");
        }

        // The package's program holds only the text "new", so a size above 10,000 bytes shows that
        // the original release build is still in place.
        void expect_installed_version_whole() const
        {
            EXPECT_TRUE(fs::is_regular_file(program()));
            EXPECT_GT(fs::file_size(program()), 10'000u) << "the installed program was replaced";
        }

        testing::TempDir m_folder;
        // Built from TARVO_RELEASE_BUILDS_DIR; signatures made with it are the ones these tests
        // expect to be accepted.
        testing::SigningKey const m_release_key { TARVO_RELEASE_BUILDS_DIR };
        std::vector<std::uint8_t> const m_package { testing::make_package(testing::application_entries("new")) };
        // The same bytes as m_package, held as text for SigningKey::sign.
        std::string const m_package_text { m_package.begin(), m_package.end() };
    };

    TEST_F(ElevatedInstall, TheInstallerModeChecksThePackageAgainAndReplacesItsOwnFolder)
    {
        // The signed metadata holds tab-separated fields, and its version field matches the
        // version passed to install.
        auto const signature = m_release_key.sign(m_package_text, "timestamp:1\tversion:1.0.1");
        auto const installed = install("1.0.1", signature);
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(program()), "new");
        // The log shows that pkexec re-runs the installed program itself, in its --install-update
        // mode, with the version and signature as arguments.
        EXPECT_EQ(pkexec_log(), program().string() + " --install-update 1.0.1 " + signature + "\n");
    }

    // pkexec passes the person's umask on to the installer mode.
    TEST_F(ElevatedInstall, UnderAUmaskOf077TheInstallerModeInstallsThePackagesModes)
    {
        // A umask of 077 would give 0700 directories and 0600 files, so the expected 0755 and 0644
        // show the modes are set explicitly.
        use_pkexec(R"(umask 077; exec "$@")");
        auto const installed = install("1.0.1", m_release_key.sign(m_package_text, "version:1.0.1"));
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(program()), "new");
        struct Case {
            std::string name;
            char const* bits;
        };
        Case const cases[] = {
            { ".", "0755" },
            { "bin", "0755" },
            // Not in the package, so made as the installer's umask says.
            { "share", "0755" },
            { "share/icons", "0755" },
            { "bin/tarvo-ai", "0755" },
            { MARKER_FILE, "0644" },
            { "share/icons/32x32.png", "0644" },
        };
        // Names are relative to the application folder, and "." is the folder itself;
        // permission_bits is compared as an octal string.
        for (auto const& c : cases)
            EXPECT_EQ(testing::permission_bits(app() / c.name), c.bits) << c.name;
    }

    TEST_F(ElevatedInstall, APackageTheInstalledProgramDoesNotTrustIsRefusedBeforeAnythingIsWritten)
    {
        // A key other than the release key, used to make a well-formed signature that must still
        // be refused.
        testing::SigningKey const stranger;
        struct Case {
            char const* name;
            std::string version;
            std::string signature;
            char const* says;
        } const cases[] = {
            { "another key", "1.0.1", stranger.sign(m_package_text, "version:1.0.1"), "key" },
            { "another version", "1.0.2", m_release_key.sign(m_package_text, "version:1.0.1"), "version" },
            { "no version", "1.0.1", m_release_key.sign(m_package_text, "timestamp:1"), "version" },
            { "not a signature", "1.0.1", "bm90IGEgc2lnbmF0dXJl", "ignature" },
        };
        // Every case runs against the same install, so each refusal must leave the program whole
        // for the next case.
        for (auto const& c : cases) {
            auto const installed = install(c.version, c.signature);
            ASSERT_TRUE(installed.is_error()) << c.name;
            EXPECT_NE(installed.error().message.find(c.says), std::string::npos)
                << c.name << ": " << installed.error().message;
            expect_installed_version_whole();
        }
    }

    TEST_F(ElevatedInstall, ARefusalToAuthenticateSaysSo)
    {
        // The two exit statuses that the installer maps to the authentication message.
        for (auto const status : { 126, 127 }) {
            // cat drains the package from the script's standard input before exiting with the
            // given status.
            use_pkexec("cat > /dev/null; exit " + std::to_string(status));
            auto const installed = install("1.0.1", m_release_key.sign(m_package_text, "version:1.0.1"));
            ASSERT_TRUE(installed.is_error());
            EXPECT_EQ(installed.error().message, "Authentication failed or was cancelled");
            expect_installed_version_whole();
        }
        // One that goes without reading the package fails too, without
        // harming this process.
        use_pkexec("exit 1");
        // Only failure is checked here, not the message.
        EXPECT_TRUE(install("1.0.1", m_release_key.sign(m_package_text, "version:1.0.1")).is_error());
        expect_installed_version_whole();
    }

    TEST_F(ElevatedInstall, PkexecIsRunByItsOwnPathNeverFromPath)
    {
        EXPECT_STREQ(PKEXEC, "/usr/bin/pkexec");
        // A pkexec that is not where it is looked for is not looked for
        // elsewhere: the one that PATH would find stays unused.
        auto const signature = m_release_key.sign(m_package_text, "version:1.0.1");
        // A null PATH is saved as an empty string, so restoring it afterwards sets PATH to empty
        // rather than leaving it unset.
        auto const path = std::getenv("PATH") ? std::string(std::getenv("PATH")) : std::string();
        // PATH now points at the folder holding a working fake pkexec, so any lookup through PATH
        // would run it and write to the log.
        setenv("PATH", (m_folder / "tools").c_str(), 1);
        auto const installed
            = install_with_administrator_rights(program(), "1.0.1", signature, m_package, m_folder / "missing/pkexec");
        setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(installed.is_error());
        // The message carries the missing path and the system's error text.
        EXPECT_EQ(installed.error().message,
            "Administrator rights could not be asked for: " + (m_folder / "missing/pkexec").string()
                + ": No such file or directory");
        // An empty log proves that no pkexec found through PATH was run.
        EXPECT_EQ(pkexec_log(), "");
        expect_installed_version_whole();
    }

}
}
