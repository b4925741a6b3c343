#include "config/app_context.h"

#include "config/app_identifier.h"
#include "config/content_security_policy.h"
#include "config/default_icon.h"
#include "config/release.h"

#include <cstdio>
#include <cstdlib>

namespace tarvo::config {

namespace {

    AppIdentity app_identity()
    {
        return {
            .product_name = "Tarvo AI",
            .version = VERSION,
            .package_name = "tarvo-ai",
            .description
            = "Tarvo AI for Mac and Windows: Tarvo AI in its own window, able to work on this computer when "
              "you let it.",
            .authors = "",
            .identifier = APP_IDENTIFIER,
        };
    }

    // The compiled-in grant is constant data; failing to resolve it is a build
    // fault, so it ends the program.
    ResolvedGrant resolved_approval_grant(std::vector<Permission> const& permissions)
    {
        auto grant = resolve_grant(approval_grant(), permissions);
        if (grant.is_error()) {
            std::fprintf(stderr, "%s\n", grant.error().message.c_str());
            std::abort();
        }
        return grant.release_value();
    }

}

UpdateSettings update_settings()
{
    return {
        .public_key = UPDATE_PUBLIC_KEY,
        .require_signed_version = true,
        .windows_install_mode = "passive",
    };
}

std::string AppContext::content_security_policy_header() const
{
    return config::content_security_policy(assets.script_hashes());
}

AppContext build_app_context(BuiltInAssets assets)
{
    auto permissions = program_permissions();
    auto grant = resolved_approval_grant(permissions);
    return AppContext {
        .identity = app_identity(),
        .content_security_policy = config::content_security_policy(),
        .permissions = std::move(permissions),
        .grants = { std::move(grant) },
        .updates = update_settings(),
        .default_icons = default_window_icons(),
        .assets = std::move(assets),
    };
}

}
