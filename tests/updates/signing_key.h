#pragma once

// A throwaway minisign key made by the minisign tool for one test, and
// signatures made with it. The secret key lives in a temporary folder only.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::testing {

class SigningKey {
public:
    SigningKey();
    // A copy of the key made at build time for the release builds:
    // update-key.pub and update-key.sec in `folder`.
    explicit SigningKey(std::filesystem::path const& folder);

    // The Base64 of the public-key file, as the update settings hold it.
    std::string const& public_key() const { return m_public_key; }

    // The Base64 of a signature file for `data`, as a release manifest
    // carries it.
    std::string sign(std::string_view data, std::string const& trusted_comment, bool legacy = false) const;

private:
    TempDir m_folder;
    std::string m_public_key;
};

std::string base64(std::string_view bytes);

}
