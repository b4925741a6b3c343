#pragma once

#include "base/result.h"
#include "base/url/url.h"

#include <string_view>

namespace tarvo::agent::safety {

// Turns an address that the assistant wrote into the http or https URL that
// the agent browser opens: "example.com/a" becomes "https://example.com/a".
// Anything else is refused with a sentence for the person, such as
// "No address was given." or one that names the refused scheme.
Result<url::URL> normalise_url(std::string_view text);

}
