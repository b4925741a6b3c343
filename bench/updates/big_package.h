#pragma once

// An application package as large as a real release may grow, made of a
// real application folder and written straight to a file.

#include <cstdint>
#include <filesystem>

namespace tarvo::bench {

struct PackageFigures {
    int entries { 0 };
    std::uint64_t unpacked_bytes { 0 };
    // The application folder's own files and their bytes.
    int folder_files { 0 };
    std::uint64_t folder_bytes { 0 };
    // How many copies of those files follow the folder itself.
    int copies { 0 };
};

// The folder "tarvo-ai" as `application` holds it (its program, its marker
// and anything else), then copies of its files under
// "tarvo-ai/share/copies/<n>/" until the content comes to `bytes`, the last
// copy cut short there. So both the updater and tar inflate what a release
// holds: machine code and its tables, not data that gzip cannot shrink.
PackageFigures write_big_package(
    std::filesystem::path const& file, std::filesystem::path const& application, std::uint64_t bytes);

}
