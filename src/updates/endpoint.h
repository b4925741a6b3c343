#pragma once

// The address of the update service that every check asks, with the
// placeholders that the updater fills for this computer.

#include "base/result.h"
#include "base/url/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::updates {

// The update service's own address, used when TARVO_UPDATES_URL is not set.
inline constexpr char DEFAULT_UPDATES_URL[] = "https://updates.tarvo.ai";
// The build of this program: the number that also ends its version.
inline constexpr char BUILD_NUMBER[] = "11";

// The endpoint from TARVO_UPDATES_URL (read anew at every call) or the
// built-in address, or "bad update URL {}: {}" when it is no absolute URL.
Result<url::URL> endpoint();

// The same from a given base (none: the built-in one) and build number.
Result<url::URL> endpoint_from(std::optional<std::string_view> base, std::string_view build_number);

// Fills the "{{current_version}}", "{{target}}" and "{{arch}}" placeholders
// of an endpoint, raw or percent-encoded as the URL parser leaves them, and
// reads the result as a URL again.
Result<url::URL> fill_placeholders(
    url::URL const& endpoint, std::string_view current_version, std::string_view target, std::string_view arch);

}
