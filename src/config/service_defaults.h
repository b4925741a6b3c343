#pragma once

// The service's built-in addresses, used when the environment names none. The
// start page's script carries its own copy of DEFAULT_HOME_URL, which a test
// keeps equal to this one.

namespace tarvo::config {

inline constexpr char DEFAULT_HOME_URL[] = "https://app.tarvo.ai/";
inline constexpr char DEFAULT_AUTH_URL[] = "https://accounts.tarvo.ai/";

}
