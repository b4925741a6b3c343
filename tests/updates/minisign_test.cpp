/*
 * Tests minisign decoding and verification with keys made by testing::SigningKey, in the prehashed
 * form and in the legacy form. Tests also read the compiled-in key and run check_signed_version
 * over trusted comments. check decodes and then verifies, so a case counts as refused whether
 * decoding or verification stops it. with_line rewrites one line of a signature file, so a test
 * can show that the trusted comment is covered by the signature.
 */
#include "updates/minisign.h"
#include "updates/signed_version.h"
#include "updates/signing_key.h"

#include "config/app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace tarvo::updates {
namespace {

    using testing::base64;
    using testing::SigningKey;

    // The view points into the string's buffer, and is valid only while the string lives.
    std::span<std::uint8_t const> bytes_of(std::string const& text)
    {
        return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
    }

    // Decodes the key and the signature and verifies, as the updater does.
    Result<void> check(std::string const& public_key, std::string const& signature, std::string const& data)
    {
        // TRY returns a decoding error from check at once.
        auto key = TRY(minisign::PublicKey::decode(public_key));
        auto decoded = TRY(minisign::Signature::decode(signature));
        return minisign::verify(key, decoded, bytes_of(data));
    }

    // The Base64 of a signature file with one of its lines replaced.
    std::string with_line(std::string const& signature_base64, size_t index, std::string const& line)
    {
        auto decoded = minisign::Signature::decode(signature_base64);
        EXPECT_TRUE(decoded.is_ok());
        std::vector<std::string> lines;
        std::string text;
        {
            std::string file;
            // The decoded bytes are fewer than the Base64 characters, so this size is enough.
            std::vector<unsigned char> raw(signature_base64.size());
            size_t length = 0;
            sodium_base642bin(raw.data(), raw.size(), signature_base64.data(), signature_base64.size(), nullptr,
                &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
            file.assign(raw.begin(), raw.begin() + length);
            size_t start = 0;
            while (start < file.size()) {
                // The last line may lack a newline. A trailing newline adds no empty last line,
                // because the loop stops at the end of the file.
                size_t const end = file.find('\n', start);
                lines.push_back(file.substr(start, end - start));
                start = end == std::string::npos ? file.size() : end + 1;
            }
        }
        // at() throws std::out_of_range when the file has fewer lines. Index 2 is the trusted
        // comment line in the refusal cases.
        lines.at(index) = line;
        // Every line gets a newline, so a file without a final newline gains one.
        for (auto const& each : lines)
            text += each + "\n";
        return base64(text);
    }

    // Each test gets a new key pair.
    class Minisign : public ::testing::Test {
    protected:
        SigningKey key;
        std::string const package { "a package\0with every byte \xff\x01 kind", 37 };
    };

    TEST_F(Minisign, VerifiesBothForms)
    {
        // true asks for the legacy form. The default form decodes as prehashed, as the next lines
        // check.
        EXPECT_TRUE(check(key.public_key(), key.sign(package, "timestamp:1\tversion:0.1.1"), package).is_ok());
        EXPECT_TRUE(check(key.public_key(), key.sign(package, "version:0.1.1", true), package).is_ok());
        auto const signature = minisign::Signature::decode(key.sign(package, "timestamp:1\tversion:0.1.1"));
        ASSERT_TRUE(signature.is_ok());
        EXPECT_TRUE(signature.value().prehashed);
        EXPECT_EQ(signature.value().trusted_comment, "timestamp:1\tversion:0.1.1");
    }

    TEST_F(Minisign, RefusesWhatWasNotSignedSo)
    {
        SigningKey const other;
        auto const signature = key.sign(package, "version:0.1.1");
        auto const legacy = key.sign(package, "version:0.1.1", true);
        std::string flipped = package;
        // Flips the lowest bit of byte 5.
        flipped[5] ^= 0x01;
        // Half of the Base64 text.
        auto const truncated = signature.substr(0, signature.size() / 2);

        struct Case {
            char const* name;
            std::string public_key;
            std::string signature;
            std::string data;
        };
        // "a changed trusted comment" is refused although the data is untouched, because
        // minisign's global signature covers the trusted comment.
        for (auto const& [name, public_key, signature_text, data] : std::vector<Case> {
                 { "one flipped byte", key.public_key(), signature, flipped },
                 { "one flipped byte, legacy form", key.public_key(), legacy, flipped },
                 { "one byte more", key.public_key(), signature, package + "x" },
                 { "another key", key.public_key(), other.sign(package, "version:0.1.1"), package },
                 { "checked with another key", other.public_key(), signature, package },
                 { "a changed trusted comment", key.public_key(),
                     with_line(signature, 2, "trusted comment: version:9.9.9"), package },
                 { "a truncated signature", key.public_key(), truncated, package },
                 { "a signature that is not Base64", key.public_key(), "not base64!", package },
                 { "an empty signature", key.public_key(), "", package },
                 { "a key that is not Base64", "###", signature, package },
             }) {
            EXPECT_TRUE(check(public_key, signature_text, data).is_error()) << name;
        }
    }

    TEST_F(Minisign, ReadsTheCompiledInKey)
    {
        // Even with empty built-in assets, the context holds a decodable public key and requires a
        // signed version.
        auto const context = config::build_app_context(config::BuiltInAssets({}, {}));
        auto const key = minisign::PublicKey::decode(context.updates.public_key);
        ASSERT_TRUE(key.is_ok()) << key.error().message;
        EXPECT_TRUE(context.updates.require_signed_version);
    }

    // Judging by the cases, the version is read only from a tab-separated field that begins with
    // "version:". "the version:0.1.1" has no such field. Build metadata such as "+b" must match
    // the announcement exactly.
    TEST(SignedVersion, NamesTheAnnouncedRelease)
    {
        constexpr char NO_VERSION[]
            = "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
              "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.";
        struct Case {
            char const* comment;
            char const* announced;
            char const* error; // empty: accepted
        };
        for (auto const& [comment, announced, error] : std::vector<Case> {
                 { "timestamp:1\tversion:0.1.1", "0.1.1", "" },
                 { "version:v0.1.1\tfile:x", "vv0.1.1", "" },
                 { "version:0.1.1+b", "0.1.1+b", "" },
                 { "timestamp:1\tfile:x", "0.1.1", NO_VERSION },
                 { "", "0.1.1", NO_VERSION },
                 { "the version:0.1.1", "0.1.1", NO_VERSION },
                 { "version:0.1.2", "0.1.1",
                     "The update was signed for version 0.1.2 but the update endpoint announced version 0.1.1. The "
                     "endpoint response may have been tampered with to force installing a different release." },
                 { "version:0.1.1+b", "0.1.1",
                     "The update was signed for version 0.1.1+b but the update endpoint announced version 0.1.1. The "
                     "endpoint response may have been tampered with to force installing a different release." },
             }) {
            auto const checked = check_signed_version(comment, announced);
            // An empty error string marks a comment that must be accepted.
            if (*error)
                EXPECT_EQ(checked.is_error() ? checked.error().message : "accepted", error) << comment;
            else
                EXPECT_TRUE(checked.is_ok()) << comment;
        }
        // A field with no usable version is refused as well, whatever the message.
        EXPECT_TRUE(check_signed_version("version:one", "0.1.1").is_error());
    }

}
}
