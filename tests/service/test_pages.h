#pragma once

// Small pages for the agent browser's end-to-end tests, under "/test-pages/"
// of the stand-in service.

#include "service/service.h"

namespace tarvo::service {

// "/test-pages/start" links to "/test-pages/form", whose form, with a
// search field and a password field, sends its search to
// "/test-pages/result", which shows it.
void register_test_pages(StandInService& service);

}
