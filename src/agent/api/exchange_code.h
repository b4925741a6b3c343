#pragma once

// Turns the one-time code of a finished sign-in into a device token. It needs
// no Client: until it succeeds there is no token to send.

#include "agent/api/api_error.h"
#include "agent/api/transport.h"

#include <string>
#include <string_view>

namespace tarvo::agent::api {

Result<std::string, ApiError> exchange_code(std::string_view base, std::string_view code, std::string_view device_name,
    std::string_view app_version, Limits limits = EXCHANGE_LIMITS);

}
