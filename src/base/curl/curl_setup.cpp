#include "base/curl/curl_setup.h"

#include <cstdlib>
#include <mutex>

namespace tarvo::curl {

void initialise_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void use_configured_trust_roots(CURL* handle)
{
    if (char const* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    if (char const* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
}

}
