#pragma once

// The one check that a package passes before anything trusts it, made by the
// updater after the download and again by the installer that runs with
// administrator rights.

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace tarvo::updates {

// Verifies the minisign signature (the Base64 of a signature file) of the
// package by the public key (the Base64 of a public-key file) and, when
// `require_signed_version`, that its trusted comment names `announced`.
Result<void> verify_package(std::span<std::uint8_t const> package, std::string const& signature_text,
    std::string const& public_key_text, bool require_signed_version, std::string const& announced);

}
