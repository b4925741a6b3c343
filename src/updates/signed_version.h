#pragma once

// The rule that binds a signature to one release: the trusted comment names
// the version it was signed for, and that must be the announced one.

#include "base/result.h"

#include <string_view>

namespace tarvo::updates {

// The trusted comment's fields are split at tab characters; the first that
// starts with "version:" must hold a semantic version equal to `announced`.
// Leading "v" characters are ignored on both sides.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced);

// The text without its leading "v" characters.
std::string_view without_leading_v(std::string_view text);

}
