#pragma once

// What the end-to-end tests of a linked computer share: the stand-in service
// with the web app and the device protocol, a device signed in to it, the
// session pointed at it, and the program already holding that device's
// token, as if it had signed in before.

#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvo::e2e {

// Serves the stand-in on a free port and links the session's program to it
// with `token`. Routes of a test's own go on `service` before this call.
// Returns the port.
int serve_linked(service::StandInService& service, Session& session, std::string const& token);

// The approval window once it shows a step with its buttons awake: then its
// primary button is a wide pill, dark on the light page or, with `dark`,
// near-white on the dark one. An unpainted window is one colour all across;
// the pill is far narrower. Fails the test and gives 0 when it does not come.
XWindowId approval_window_armed(XDisplay& x, Session const& session, int timeout_ms, bool dark = false);

// Saves the session's screen as NAME.png in the working folder.
void screenshot(Session const& session, std::string const& name);

// Whether F10, which opens the first menu of a window with the menu bar,
// opens none in `window`. Ctrl+R follows it, which reloads the main window's
// page from `service`: once that load comes, F10 has been handled, and a
// menu it opened would be on the screen.
bool f10_opens_no_menu(XDisplay& x, service::StandInService const& service, XWindowId window);

}
