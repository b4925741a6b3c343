#pragma once

// The compiled-in application context: what the program carries about itself
// that is fixed when it is built. Built once at start-up, then owned by the
// window shell and never changed.

#include "config/built_in_assets.h"
#include "config/permissions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::config {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string description;
    std::string authors;
    std::string identifier;
};

struct UpdateSettings {
    // The minisign public key (the Base64 of a two-line public-key file).
    std::string public_key;
    bool require_signed_version { true };
    std::string windows_install_mode;
};

// The compiled-in update settings, which no file or variable changes.
UpdateSettings update_settings();

// 8-bit RGBA with straight alpha, rows from top to bottom.
struct Icon {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    AppIdentity identity;
    // The content security policy of built-in pages, as stored.
    std::string content_security_policy;
    std::vector<Permission> permissions;
    // The compiled-in grant "approval", resolved.
    std::vector<ResolvedGrant> grants;
    UpdateSettings updates;
    // The default window icon: one picture for each size that desktops ask
    // a window for, smallest first.
    std::vector<Icon> default_icons;
    BuiltInAssets assets;

    // The policy as sent with a built-in HTML page: the script hashes of the
    // assets appended to script-src.
    std::string content_security_policy_header() const;
};

AppContext build_app_context(BuiltInAssets assets);

}
