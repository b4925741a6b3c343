#pragma once

// A small file system of its own (tmpfs) mounted on a folder for as long as
// the object lives: a disk that fills up, for the tests of a full disk.
// Mounting needs administrator rights, which a test may not have.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvo::testing {

class SmallFileSystem {
public:
    // Mounts one of `bytes` on `folder` (made here), or answers why it
    // could not.
    static std::unique_ptr<SmallFileSystem> mount(
        std::filesystem::path const& folder, std::size_t bytes, std::string& why_not);
    ~SmallFileSystem();
    SmallFileSystem(SmallFileSystem const&) = delete;
    SmallFileSystem& operator=(SmallFileSystem const&) = delete;

private:
    explicit SmallFileSystem(std::filesystem::path folder);

    std::filesystem::path m_folder;
};

}
