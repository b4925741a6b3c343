#pragma once

// What every libcurl client of the program does the same way: the library's
// one-time set-up, and the trust roots for TLS.

#include <curl/curl.h>

namespace tarvo::curl {

// curl_global_init is not thread-safe, and handles may be made on any
// thread: the first call does it, every later one waits for it.
void initialise_once();

// Trust roots named the standard way (SSL_CERT_FILE, SSL_CERT_DIR: test
// set-ups, managed machines) take the place of the system's.
void use_configured_trust_roots(CURL* handle);

}
