#pragma once

// Update packages made in memory for tests: gzip-compressed tars of the
// entries a test lists, well-formed or not.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testing {

struct PackageEntry {
    enum class Kind {
        File,
        Folder,
        SymbolicLink,
        HardLink,
        CharacterDevice,
        Pipe,
    };
    Kind kind { Kind::File };
    std::string name;
    // A file's contents, or a link's target.
    std::string text;
    unsigned mode { 0644 };
};

std::vector<std::uint8_t> make_package(std::vector<PackageEntry> const& entries);

// A well-formed application folder "tarvo-ai" whose executable says `text`.
std::vector<PackageEntry> application_entries(std::string const& text);

// `size` bytes that gzip cannot shrink, the same for the same `seed`: a
// file that makes a package's install take a while.
std::string noise(std::size_t size, unsigned seed);

// Which install of the program a folder is: the updater's own, with the
// marker, or a distribution package's, without it.
enum class Installed {
    Updatable,
    Packaged,
};

// Lays out an application folder "tarvo-ai" in `holding` on disk, as
// `cmake --install` does, with a copy of `program` as its executable; answers
// the folder.
std::filesystem::path lay_out_application(
    std::filesystem::path const& holding, std::filesystem::path const& program, Installed = Installed::Updatable);

// The permission bits of `path` itself (not of what a link names), in octal
// as they are written: "0755".
std::string permission_bits(std::filesystem::path const& path);

}
