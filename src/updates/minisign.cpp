/*
 * Decodes minisign public-key and signature files, each given as the Base64 of the whole file, and
 * checks a signature and its trusted comment with libsodium. decode trims whitespace and decodes
 * the Base64, then hands the text to from_file_text, which splits it into lines and decodes the
 * fixed-size key or signature line. verify first compares key ids. It then checks the data
 * signature, over the BLAKE2b hash when prehashed, and finally the global signature over the
 * signature bytes followed by the trusted comment. libsodium is started on the first call to
 * verify.
 */
#include "updates/minisign.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <sodium.h>
#include <vector>

namespace tarvo::updates::minisign {

namespace {

    // Only these prefixes are checked; the untrusted comment's own text is never used.
    constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
    constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

    bool sodium_ready()
    {
        // Safe to call from several threads; later calls only answer 1.
        static int const status = sodium_init();
        return status >= 0;
    }

    std::string_view trim(std::string_view text)
    {
        // Strips spaces, tabs and line ends, so a value pasted with a trailing newline still
        // decodes.
        auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
    {
        // Allows three bytes for every four characters, plus slack. For "QUJD" the buffer holds 6
        // bytes and `length` comes back as 3.
        std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
        size_t length = 0;
        char const* end = nullptr;
        // No characters are ignored, and `end` must reach the end of the text, so anything after
        // valid Base64 fails the decode instead of being dropped.
        if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                sodium_base64_VARIANT_ORIGINAL)
                != 0
            || end != text.data() + text.size())
            return std::nullopt;
        bytes.resize(length);
        return bytes;
    }

    // The file's lines without their line ends; a last line may lack one.
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        // The loop stops on empty text, so "a\nb\n" gives two lines, not three; blank lines in the
        // middle are kept.
        while (!text.empty()) {
            size_t const end = text.find('\n');
            auto line = text.substr(0, end);
            // Removes the carriage return of CRLF line ends.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    Result<std::string> file_text_of(std::string_view base64_of_file, char const* what)
    {
        auto const bytes = base64_decode(trim(base64_of_file));
        if (!bytes)
            return Error(fmt::format("The {} is not valid Base64.", what));
        return std::string(bytes->begin(), bytes->end());
    }

    // A key or signature line: two bytes of algorithm, eight of key id, then
    // the key or signature itself.
    Result<std::vector<std::uint8_t>> decode_line(std::string_view line, size_t size, char const* what)
    {
        auto bytes = base64_decode(trim(line));
        // The size must match exactly: a line that decodes to more or fewer bytes than the
        // caller's layout is refused.
        if (!bytes || bytes->size() != size)
            return Error(fmt::format("The {} line is not a minisign {}.", what, what));
        return std::move(*bytes);
    }

    std::string key_id_text(KeyId const& id)
    {
        // The tool prints the id as a little-endian number.
        std::string text;
        // Prints the bytes from last to first, each as two upper-case hex digits: {0x01, ...,
        // 0x08} prints as "0807060504030201".
        for (size_t i = id.size(); i-- > 0;)
            text += fmt::format("{:02X}", id[i]);
        return text;
    }

}

Result<PublicKey> PublicKey::decode(std::string_view base64_of_file)
{
    return from_file_text(TRY(file_text_of(base64_of_file, "public key")));
}

Result<PublicKey> PublicKey::from_file_text(std::string_view text)
{
    auto const lines = lines_of(text);
    // The first line must carry the untrusted-comment prefix and the second holds the key; any
    // further lines are ignored.
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return Error("The public key is not a minisign public key file.");
    // 2 bytes of algorithm + 8 of key id + 32 of Ed25519 key = 42 bytes.
    auto const bytes = TRY(decode_line(lines[1], 2 + 8 + 32, "public key"));
    // A key must be "Ed"; the prehashed "ED" form is accepted only for signatures.
    if (bytes[0] != 'E' || bytes[1] != 'd')
        return Error("The public key is not an Ed25519 key.");
    PublicKey key;
    std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes.begin() + 10, 32, key.key.begin());
    return key;
}

Result<Signature> Signature::decode(std::string_view base64_of_file)
{
    return from_file_text(TRY(file_text_of(base64_of_file, "signature")));
}

Result<Signature> Signature::from_file_text(std::string_view text)
{
    auto const lines = lines_of(text);
    // The four lines are the untrusted comment, the signature line, the trusted comment and the
    // global signature.
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return Error("The signature is not a minisign signature file.");
    // 2 bytes of algorithm + 8 of key id + 64 of signature = 74 bytes.
    auto const bytes = TRY(decode_line(lines[1], 2 + 8 + 64, "signature"));
    Signature signature;
    if (bytes[0] == 'E' && bytes[1] == 'D')
        signature.prehashed = true;
    else if (bytes[0] == 'E' && bytes[1] == 'd')
        signature.prehashed = false;
    else
        return Error("The signature uses an algorithm that is not supported.");
    std::copy_n(bytes.begin() + 2, 8, signature.key_id.begin());
    std::copy_n(bytes.begin() + 10, 64, signature.signature.begin());
    // Everything after the prefix is kept as it is, spaces included, because the global signature
    // covers these exact bytes.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    auto const global = base64_decode(trim(lines[3]));
    if (!global || global->size() != 64)
        return Error("The signature's trusted comment has no valid signature.");
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

Result<void> verify(PublicKey const& key, Signature const& signature, std::span<std::uint8_t const> data)
{
    if (!sodium_ready())
        return Error("The signature could not be checked: libsodium did not start.");
    // Ids are compared before any cryptography, so a signature from another key gets a message
    // naming both ids instead of a bare mismatch.
    if (signature.key_id != key.key_id) {
        return Error(fmt::format("The signature was made with key {}, not with the configured key {}.",
            key_id_text(signature.key_id), key_id_text(key.key_id)));
    }
    int checked = -1;
    if (signature.prehashed) {
        // crypto_generichash_BYTES_MAX is 64, so this is an unkeyed BLAKE2b-512 hash of the data.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        // A result of 0 means valid; any other value fails below.
        checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (checked != 0)
        return Error("The signature does not match the package.");

    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // text, with nothing between them.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(), key.key.data())
        != 0)
        return Error("The signature's trusted comment does not match its signature.");
    return ok();
}

}
