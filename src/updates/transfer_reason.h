#pragma once

// What a failed transfer of the HTTP library means, in words for the person
// who asked for the check, in place of the library's own.

#include <curl/curl.h>
#include <string_view>

namespace tarvo::updates {

std::string_view transfer_reason(CURLcode code);

}
