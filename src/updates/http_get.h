#pragma once

// The updater's one kind of request: a blocking GET over HTTPS, the whole
// answer gathered in memory, within the limits of its kind.

#include "base/result.h"
#include "updates/transfer_limits.h"
#include "updates/update_failure.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::updates {

struct HttpAnswer {
    long status { 0 };
    // Bytes, since a package is the largest answer and is kept as it came.
    std::vector<std::uint8_t> body;

    std::string_view text() const { return { reinterpret_cast<char const*>(body.data()), body.size() }; }
};

// Fails with the HTTP client's own message when no answer came, shown to
// the person in plain words, and with a message of its own when the answer
// outgrows or outlasts its limits: an announced length above the limit fails
// before the body is read. Redirects are followed, and every address on the
// way must be https too.
Result<HttpAnswer, UpdateFailure> http_get(
    std::string const& url, std::string const& accept, TransferLimits const& limits);

// "404 Not Found": the code and its standard reason phrase, or the code and
// "<unknown status code>".
std::string status_text(long status);

}
