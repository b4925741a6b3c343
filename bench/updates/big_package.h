#pragma once

// An application package as large as a real release may grow, written
// straight to a file so that making it holds only one chunk at a time.

#include <cstdint>
#include <filesystem>

namespace tarvo::bench {

struct PackageFigures {
    int entries { 0 };
    std::uint64_t unpacked_bytes { 0 };
};

// The folder "tarvo-ai" with its executable, marker file, libraries and many
// small resources, of about `bytes` of content in all. The content is random
// bytes from a fixed seed, so that gzip can hardly shrink it and every run
// gets the same package.
PackageFigures write_big_package(std::filesystem::path const& file, std::uint64_t bytes);

}
