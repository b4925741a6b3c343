#pragma once

// How long and how large the updater's answers may be, so that no update
// service can hold a check for ever or fill the memory before the package's
// signature has been looked at.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace tarvo::updates {

// The largest package that is downloaded, and that the installer mode reads.
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t(2) << 30;
// A release manifest is a few hundred bytes; this leaves room for long notes.
inline constexpr std::size_t MAX_MANIFEST_BYTES = std::size_t(1) << 20;

struct TransferLimits {
    // What the answer is called when it fails a limit: "The update package".
    std::string_view subject;
    std::size_t max_bytes { 0 };
    std::chrono::milliseconds connect { std::chrono::seconds(30) };
    // From name resolution to the answer's last byte.
    std::chrono::milliseconds overall { std::chrono::seconds(60) };
    // A transfer slower than this many bytes a second over `low_speed_time`
    // has stalled, whatever time it has left.
    long low_speed_bytes { 1024 };
    std::chrono::seconds low_speed_time { std::chrono::seconds(60) };
};

// The limits of one check: its manifest, then its package.
struct UpdateLimits {
    TransferLimits check;
    TransferLimits download;
};

inline constexpr UpdateLimits UPDATE_LIMITS {
    .check = {
        .subject = "The update service's answer",
        .max_bytes = MAX_MANIFEST_BYTES,
    },
    // Time enough for the largest package over a slow line.
    .download = {
        .subject = "The update package",
        .max_bytes = MAX_PACKAGE_BYTES,
        .overall = std::chrono::minutes(60),
    },
};

}
