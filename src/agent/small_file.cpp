#include "agent/small_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::agent {

namespace {

    Error system_error() { return Error(std::strerror(errno)); }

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
    int const descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return system_error();

    // The creation bits do not reach a file that was already there.
    Result<void> result = ok();
    if (existing == ExistingFile::MakeOwnerOnly && ::fchmod(descriptor, 0600) != 0)
        result = system_error();
    else
        result = write_all(descriptor, contents);
    // A failing close can mean the bytes never reached the disk.
    if (::close(descriptor) != 0 && result.is_ok())
        result = system_error();
    return result;
}

}
