#pragma once

// Where the window shell serves the built-in pages, and the command bridge.

namespace tarvo::config {

inline constexpr char BUILT_IN_SCHEME[] = "tarvo";
inline constexpr char BUILT_IN_HOST[] = "localhost";
inline constexpr char BUILT_IN_ORIGIN[] = "tarvo://localhost";
inline constexpr char BRIDGE_SCHEME[] = "ipc";

}
