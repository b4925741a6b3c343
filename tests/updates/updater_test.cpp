#include "updates/endpoint.h"
#include "updates/signing_key.h"
#include "updates/update_service.h"
#include "updates/updater.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    using testing::SigningKey;
    using testing::TrustStandIns;
    using testing::UpdateService;

    class UpdaterTest : public ::testing::Test {
    protected:
        // TRY returns early with endpoint_from's error when the base is refused, which is how the
        // plain-http test gets its message; the build number supplies the "?build=11" query the
        // first test expects.
        Result<Updater> updater(std::string const& base)
        {
            auto endpoint = TRY(endpoint_from(base, BUILD_NUMBER));
            // require_signed_version makes the trusted comment name the version it was signed for,
            // which the failure cases rely on.
            return Updater::create(UpdaterOptions {
                .endpoints = { endpoint },
                .public_key = key.public_key(),
                .require_signed_version = true,
                .current_version = "0.1.0-build.11",
                .comparator = version_differs,
                .executable = "/opt/x/lib/tarvo-ai/bin/tarvo-ai",
            });
        }

        // Checks and downloads as the program does: the error text, "no
        // update", or the package.
        std::string check_and_download()
        {
            auto made = updater(service.base());
            if (made.is_error())
                return made.error().message;
            auto release = made.value().check();
            if (release.is_error())
                return release.error().message;
            if (!release.value())
                return "no update";
            auto package = made.value().download(*release.value());
            if (package.is_error())
                return package.error().message;
            // The package's bytes follow "package ", so a download stays distinguishable from any
            // message.
            return "package " + std::string(package.value().begin(), package.value().end());
        }

        void offer(std::string const& version, std::string const& signature)
        {
            service.answer(200, UpdateService::manifest(version, service.package_url(), signature).dump());
        }

        TrustStandIns trust;
        SigningKey key;
        UpdateService service;
        std::string const package { "the new application" };
    };

    TEST_F(UpdaterTest, AsksTheEndpointForThisComputer)
    {
        service.answer(204);
        EXPECT_EQ(check_and_download(), "no update");
        EXPECT_EQ(service.last_check(), std::string(UpdateService::CHECK_PATH) + "?build=11");
        EXPECT_EQ(service.last_accept(), "application/json");
    }

    TEST_F(UpdaterTest, DownloadsAndVerifiesAnotherVersion)
    {
        service.serve_package(package);
        // Each counts as another version, even the older v-prefixed one and the one differing only
        // in build metadata, so all three are downloaded.
        for (char const* version : { "0.1.1", "v0.0.9", "0.1.0-build.11+mac" }) {
            offer(version, key.sign(package, fmt::format("timestamp:1\tversion:{}", version)));
            EXPECT_EQ(check_and_download(), "package the new application") << version;
        }
        EXPECT_EQ(service.downloads(), 3);
        EXPECT_EQ(service.last_download_accept(), "application/octet-stream");
    }

    TEST_F(UpdaterTest, TheRunningVersionIsNoUpdateAndIsNotDownloaded)
    {
        service.serve_package(package);
        // The running version is never downloaded, so its signature is never read and need not be
        // one.
        offer("0.1.0-build.11", "not even a signature");
        EXPECT_EQ(check_and_download(), "no update");
        // Without an address for this platform the check fails all the same.
        service.answer(200, R"({"version":"0.1.0-build.11","platforms":{}})");
        // The platform entry is required even when the version would need no update.
        EXPECT_EQ(check_and_download(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
        EXPECT_EQ(service.downloads(), 0);
    }

    TEST_F(UpdaterTest, FailsWithTheFacilitysMessages)
    {
        SigningKey const other;
        std::string flipped = package;
        // XOR 0x20 flips the first letter's case, "t" to "T", so the bytes no longer match what
        // was signed.
        flipped[0] ^= 0x20;
        struct Case {
            char const* name;
            int check_status;
            std::string version;
            std::string signature;
            int package_status;
            std::string expected; // empty: any failure but the ones the table names
        };
        for (auto const& [name, check_status, version, signature, package_status, expected] : std::vector<Case> {
                 { "check refused", 404, "", "", 200, "Could not fetch a valid release JSON from the remote" },
                 { "check failed", 500, "", "", 200, "Could not fetch a valid release JSON from the remote" },
                 { "download refused", 200, "0.1.1", key.sign(package, "version:0.1.1"), 404,
                     "Download request failed with status: 404 Not Found" },
                 { "download status unknown", 200, "0.1.1", key.sign(package, "version:0.1.1"), 599,
                     "Download request failed with status: 599 <unknown status code>" },
                 { "signed for another version", 200, "0.1.1", key.sign(package, "version:0.1.2"), 200,
                     "The update was signed for version 0.1.2 but the update endpoint announced version 0.1.1. The "
                     "endpoint response may have been tampered with to force installing a different release." },
                 { "signed without a version", 200, "0.1.1", key.sign(package, "timestamp:1"), 200,
                     "The update signature does not specify the version it was signed for, which "
                     "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
                     "`requireSignedVersion`." },
                 { "signed by another key", 200, "0.1.1", other.sign(package, "version:0.1.1"), 200, "" },
                 { "another package signed", 200, "0.1.1", key.sign(flipped, "version:0.1.1"), 200, "" },
             }) {
            // Failing checks answer "{}" with their status; the package is served every time with
            // the case's status, so only the case's own fault can make it fail.
            if (check_status == 200)
                offer(version, signature);
            else
                service.answer(check_status, "{}");
            service.serve_package(package, package_status);
            auto const outcome = check_and_download();
            // For a wrong key or an altered package no exact message is fixed; anything but a
            // package passes.
            if (expected.empty())
                EXPECT_NE(outcome.substr(0, 8), "package ") << name << ": " << outcome;
            else
                EXPECT_EQ(outcome, expected) << name;
        }
        // A body that is no manifest fails with the reader's words.
        service.answer(200, "<html>");
        EXPECT_EQ(check_and_download(), "the updater response is not valid JSON");
    }

    TEST_F(UpdaterTest, SpeaksOnlyHttps)
    {
        // Nothing is contacted on port 1; the plain scheme is refused when the Updater is made.
        auto const plain = updater("http://127.0.0.1:1");
        ASSERT_TRUE(plain.is_error());
        EXPECT_EQ(plain.error().message, "The configured updater endpoint must use a secure protocol like `https`.");

        // A package offered over plain http is not fetched.
        service.answer(
            200, UpdateService::manifest("0.1.1", "http://127.0.0.1:1/p", key.sign(package, "version:0.1.1")).dump());
        // Only rules out a package; the exact failure is left unchecked.
        EXPECT_NE(check_and_download().substr(0, 8), "package ");

        // Without trust in the stand-in's authority the connection fails.
        unsetenv("SSL_CERT_FILE");
        service.answer(204);
        EXPECT_NE(check_and_download(), "no update");
    }

}
}
