#pragma once

// minisign signatures (Ed25519), as the minisign tool writes them: a public
// key file of two lines and a signature file of four, each given here as the
// Base64 of the whole file, which is how the update settings and the release
// manifest carry them.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::updates::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};

    // From the Base64 of a public-key file.
    static Result<PublicKey> decode(std::string_view base64_of_file);
    // From the file's own text: an untrusted comment, then the key line.
    static Result<PublicKey> from_file_text(std::string_view text);
};

struct Signature {
    // "ED": the signature is over the BLAKE2b-512 hash of the data; "Ed":
    // over the data itself (the tool's legacy form).
    bool prehashed { true };
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    // The text after "trusted comment: ", which the global signature covers.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};

    // From the Base64 of a signature file.
    static Result<Signature> decode(std::string_view base64_of_file);
    static Result<Signature> from_file_text(std::string_view text);
};

// Checks the signature of `data` and the global signature of its trusted
// comment, both by `key`.
Result<void> verify(PublicKey const& key, Signature const& signature, std::span<std::uint8_t const> data);

}
