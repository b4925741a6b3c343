#pragma once

// The updater's one kind of request: a blocking GET over HTTPS, the whole
// answer gathered in memory.

#include "base/result.h"

#include <string>

namespace tarvo::updates {

struct HttpAnswer {
    long status { 0 };
    std::string body;
};

// Fails with the HTTP client's own message when no answer came. Redirects
// are followed, and every address on the way must be https too.
Result<HttpAnswer> http_get(std::string const& url, std::string const& accept);

// "404 Not Found": the code and its standard reason phrase, or the code and
// "<unknown status code>".
std::string status_text(long status);

}
