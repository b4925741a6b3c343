#pragma once

#include "config/app_context.h"

#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

// Answers a tarvo://localhost request from the built-in assets; HTML pages
// carry the content security policy.
void serve_built_in(WebKitURISchemeRequest* request, config::AppContext const& context);

}
