#include "agent/small_file.h"

#include "base/sync_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::agent {

namespace {

    Error system_error() { return Error(std::strerror(errno)); }

    // A work file is named after its file: a dot, the file's name, a dot and
    // six letters or digits, which mkostemp puts in place of the X's.
    constexpr std::string_view UNIQUE_TEMPLATE = "XXXXXX";

    std::filesystem::path folder_of(std::filesystem::path const& file)
    {
        return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    }

    std::string work_name_start(std::filesystem::path const& file) { return "." + file.filename().string() + "."; }

    bool is_work_name(std::string_view name, std::string_view start)
    {
        if (name.size() != start.size() + UNIQUE_TEMPLATE.size() || !name.starts_with(start))
            return false;
        auto const unique = name.substr(start.size());
        return std::all_of(unique.begin(), unique.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    }

    Result<void> write_all(int descriptor, std::string_view contents)
    {
        while (!contents.empty()) {
            auto const written = ::write(descriptor, contents.data(), contents.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return system_error();
            }
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
        return ok();
    }

    // The permission bits the new file takes over from the one it replaces.
    Result<void> keep_permissions_of(std::filesystem::path const& file, int descriptor)
    {
        struct stat status { };
        if (::stat(file.c_str(), &status) != 0)
            return errno == ENOENT ? ok() : system_error();
        if (::fchmod(descriptor, status.st_mode & 07777) != 0)
            return system_error();
        return ok();
    }

    Result<void> fill(
        int descriptor, std::filesystem::path const& file, std::string_view contents, ExistingFile existing)
    {
        if (existing == ExistingFile::KeepPermissions)
            TRY(keep_permissions_of(file, descriptor));
        TRY(write_all(descriptor, contents));
        // The bytes are on the disk before the name points at them.
        if (::fsync(descriptor) != 0)
            return system_error();
        return ok();
    }

}

std::optional<std::string> read_small_file(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(contents).str();
}

Result<void> write_owner_only(std::filesystem::path const& file, std::string_view contents, ExistingFile existing)
{
    // A new file beside the old one takes its place in one rename, so a kill
    // at any moment leaves either the old contents or the new, never a cut
    // file. mkostemp creates it with the bits 0600 and a name of its own, so
    // two saves that overlap do not write into each other.
    auto const folder = folder_of(file);
    std::string name = (folder / (work_name_start(file) + std::string(UNIQUE_TEMPLATE))).string();
    int const descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return system_error();

    auto result = fill(descriptor, file, contents, existing);
    // A failing close can mean the bytes never reached the disk.
    if (::close(descriptor) != 0 && result.is_ok())
        result = system_error();
    if (result.is_ok() && ::rename(name.c_str(), file.c_str()) != 0)
        result = system_error();
    if (result.is_error()) {
        ::unlink(name.c_str());
        return result;
    }
    // The rename itself lasts through a power loss.
    sync_folder(folder);
    return ok();
}

void remove_interrupted_writes(std::filesystem::path const& file)
{
    auto const start = work_name_start(file);
    std::error_code error;
    for (std::filesystem::directory_iterator each(folder_of(file), error);
         !error && each != std::filesystem::directory_iterator(); each.increment(error)) {
        // A link or a folder of that name is none of ours.
        std::error_code unknown;
        if (is_work_name(each->path().filename().string(), start)
            && std::filesystem::is_regular_file(each->symlink_status(unknown)))
            ::unlink(each->path().c_str());
    }
}

}
