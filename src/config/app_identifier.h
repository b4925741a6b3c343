#pragma once

// The reverse-domain application identifier. The window shell names the
// per-user folders after it, and the installed .desktop file and icons carry
// it as their name (icons/CMakeLists.txt reads it from here).

namespace tarvo::config {

inline constexpr char APP_IDENTIFIER[] = "ai.tarvo.TarvoAI";

}
