#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes a file below the folder, making the folders on the way.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;

private:
    std::filesystem::path m_path;
};

std::string read_file(std::filesystem::path const& path);

// The names of the entries in `folder`, sorted.
std::vector<std::string> names_in(std::filesystem::path const& folder);

// Every entry below `folder` by its path there, with what it holds: a
// file's size and a hash of its bytes, a link's target after "-> ", nothing
// for a folder. Two listings are equal when no entry was added, removed or
// changed.
std::map<std::string, std::string> tree_of(std::filesystem::path const& folder);

// The entries in `folder` whose names start with `start`, sorted.
std::vector<std::filesystem::path> entries_starting_with(std::filesystem::path const& folder, std::string_view start);

}
