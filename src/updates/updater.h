#pragma once

// The self-update facility: asks the update service whether a release of
// another version is offered for this computer, and downloads and verifies
// its package. Installing it is install.h's.

#include "base/result.h"
#include "base/url/url.h"
#include "updates/manifest.h"
#include "updates/semver.h"
#include "updates/transfer_limits.h"
#include "updates/update_failure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::updates {

inline constexpr char TARGET[] = "linux";
inline constexpr char ARCH[] = "x86_64";
inline constexpr char PLATFORM_KEY[] = "linux-x86_64";

// What the update service offers: the manifest's release and the running
// executable that it would replace.
struct Release {
    Manifest manifest;
    std::filesystem::path executable;

    std::string const& version() const { return manifest.version_text; }
};

using VersionComparator = std::function<bool(Version const& current, Version const& release)>;

struct UpdaterOptions {
    std::vector<url::URL> endpoints;
    // The Base64 of the minisign public-key file.
    std::string public_key;
    bool require_signed_version { true };
    std::string current_version;
    VersionComparator comparator;
    // The running executable; none: this process's own.
    std::optional<std::filesystem::path> executable;
    UpdateLimits limits { UPDATE_LIMITS };
};

class Updater {
public:
    // Fails when an endpoint is not https, the running version is no
    // semantic version, or the running executable cannot be found.
    static Result<Updater> create(UpdaterOptions options);

    // The release on offer, or none when there is no update.
    Result<std::optional<Release>, UpdateFailure> check() const;

    // The release's package, whole, once its signature has been verified.
    Result<std::vector<std::uint8_t>, UpdateFailure> download(Release const& release) const;

private:
    explicit Updater(UpdaterOptions options, Version current);

    UpdaterOptions m_options;
    Version m_current;
};

}
