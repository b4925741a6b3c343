#include "config/app_context.h"
#include "config/app_identifier.h"
#include "config/service_defaults.h"
#include "config/source_files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace tarvo::config {
namespace {

    using ::testing::HasSubstr;
    using ::testing::MatchesRegex;

    std::string base64_decode(std::string const& text)
    {
        std::string bytes(text.size(), '\0');
        std::size_t size = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0)
            return {};
        bytes.resize(size);
        return bytes;
    }

    class AppContextTest : public ::testing::Test {
    protected:
        AppContext const context { build_app_context(BuiltInAssets::embedded()) };
    };

    TEST_F(AppContextTest, Identity)
    {
        auto const& identity = context.identity;
        EXPECT_EQ(identity.product_name, "Tarvo AI");
        EXPECT_EQ(identity.version, "0.1.0-build.11");
        EXPECT_EQ(identity.package_name, "tarvo-ai");
        EXPECT_EQ(identity.description,
            "Tarvo AI for Mac and Windows: Tarvo AI in its own window, able to work on this computer when you let it.");
        EXPECT_EQ(identity.authors, "");
        EXPECT_EQ(identity.identifier, APP_IDENTIFIER);
        EXPECT_THAT(identity.identifier, MatchesRegex("[a-z]+(\\.[A-Za-z][A-Za-z0-9_]*)+"));
    }

    TEST_F(AppContextTest, PermissionsAndTheCompiledInGrant)
    {
        EXPECT_EQ(context.permissions.size(), 28u);
        ASSERT_EQ(context.grants.size(), 1u);
        EXPECT_EQ(context.grants[0].identifier, "approval");
        EXPECT_EQ(
            context.grants[0].allowed_commands, (std::vector<std::string> { "approval_current", "approval_decide" }));
    }

    TEST_F(AppContextTest, UpdateSettings)
    {
        EXPECT_TRUE(context.updates.require_signed_version);
        EXPECT_EQ(context.updates.windows_install_mode, "passive");
    }

    TEST_F(AppContextTest, PublicKeyIsTheBase64OfAMinisignPublicKeyFile)
    {
        auto const& key = context.updates.public_key;
        ASSERT_EQ(key.size(), 152u);
        auto file = base64_decode(key);
        std::string const comment = "untrusted comment: minisign public key ";
        ASSERT_TRUE(file.starts_with(comment)) << file;
        ASSERT_TRUE(file.ends_with("\n"));
        auto const line_end = file.find('\n');
        auto const key_id = file.substr(comment.size(), line_end - comment.size());
        auto const record = base64_decode(file.substr(line_end + 1, file.size() - line_end - 2));

        ASSERT_EQ(record.size(), 42u);
        EXPECT_EQ(record.substr(0, 2), "Ed");
        // The comment names the key id as a little-endian number in hex.
        std::string id_hex;
        for (int i = 9; i >= 2; --i)
            id_hex += fmt::format("{:02X}", static_cast<unsigned char>(record[i]));
        EXPECT_EQ(key_id, id_hex);
    }

    TEST_F(AppContextTest, DefaultIconIsTheMarkInEachSizeFromSixteenTo256InATransparentMargin)
    {
        std::vector<int> sizes;
        for (auto const& icon : context.default_icons)
            sizes.push_back(icon.width);
        ASSERT_EQ(sizes, (std::vector<int> { 16, 24, 32, 48, 64, 128, 256 }));
        for (auto const& icon : context.default_icons) {
            int const size = icon.width;
            EXPECT_EQ(icon.height, size);
            ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4)) << size;
            auto pixel = [&](int x, int y) { return &icon.rgba[(y * size + x) * 4]; };
            for (int i = 0; i < size; ++i) {
                for (auto const* edge : { pixel(i, 0), pixel(i, size - 1), pixel(0, i), pixel(size - 1, i) })
                    EXPECT_EQ(edge[3], 0) << size << " at " << i;
            }
            EXPECT_EQ(pixel(size / 2, size / 2)[3], 255) << size;
            // The tile's violet shows just inside the margin of 1/16.
            auto const* tile = pixel(size / 2, size * 3 / 16);
            EXPECT_GT(tile[2], tile[1]) << size << ": blue over green";
            EXPECT_EQ(tile[3], 255) << size;
        }
    }

    TEST(BuiltInCopies, TheStartPageUsesTheBuiltInHomeAddress)
    {
        EXPECT_THAT(test_files::read_source("ui/start.js"), HasSubstr(fmt::format("\"{}\"", DEFAULT_HOME_URL)));
    }

    TEST(BuiltInCopies, TheDesktopEntryNamesTheIconByTheIdentifier)
    {
        auto entry = test_files::read_source("icons/tarvo-ai.desktop");
        EXPECT_THAT(entry, HasSubstr(fmt::format("\nIcon={}\n", APP_IDENTIFIER)));
        EXPECT_THAT(entry, HasSubstr("\nExec=tarvo-ai\n"));
    }

}
}
