#pragma once

// The release manifest: the JSON object with which the update service
// announces a release.

#include "base/result.h"
#include "updates/semver.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::updates {

struct Manifest {
    // The release's version as announced, without its leading "v"s.
    std::string version_text;
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The package's download address and its signature (the Base64 of a
    // minisign signature file), for this computer's platform.
    std::string url;
    std::string signature;
};

// Reads a manifest from the answer's body. "platforms" holds an entry for
// each platform key; without it the top-level "url" and "signature" serve.
Result<Manifest> read_manifest(std::string_view body, std::string_view platform_key);

// Whether the text is an RFC 3339 date-time ("2026-01-31T12:00:00Z").
bool is_rfc3339_date_time(std::string_view text);

}
