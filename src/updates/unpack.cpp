#include "updates/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

    struct Reader {
        archive* handle { archive_read_new() };
        ~Reader() { archive_read_free(handle); }
    };

    struct Writer {
        archive* handle { archive_write_disk_new() };
        ~Writer() { archive_write_free(handle); }
    };

    std::string error_of(archive* handle)
    {
        char const* text = archive_error_string(handle);
        return text ? text : "unknown error";
    }

    // The name's parts without empty and "." ones; none when it is absolute
    // or holds "..".
    std::optional<std::vector<std::string>> name_parts(std::string_view name)
    {
        if (name.starts_with('/'))
            return std::nullopt;
        std::vector<std::string> parts;
        while (!name.empty()) {
            size_t const slash = name.find('/');
            auto const part = name.substr(0, slash);
            if (part == "..")
                return std::nullopt;
            if (!part.empty() && part != ".")
                parts.emplace_back(part);
            if (slash == std::string_view::npos)
                break;
            name.remove_prefix(slash + 1);
        }
        return parts;
    }

    // Whether a symbolic link at `parts` with this target stays inside the
    // top folder (parts[0]) when read from where the link lies.
    bool link_stays_inside(std::vector<std::string> const& parts, std::string_view target)
    {
        if (target.empty() || target.starts_with('/'))
            return false;
        // The folders below the top one that hold the link.
        size_t depth = parts.size() - 2;
        while (!target.empty()) {
            size_t const slash = target.find('/');
            auto const part = target.substr(0, slash);
            if (part == "..") {
                if (depth == 0)
                    return false;
                --depth;
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            if (slash == std::string_view::npos)
                break;
            target.remove_prefix(slash + 1);
        }
        return true;
    }

    std::string joined(fs::path const& destination, std::vector<std::string> const& parts)
    {
        fs::path path = destination;
        for (auto const& part : parts)
            path /= part;
        return path.string();
    }

    char const* kind_of(mode_t type)
    {
        switch (type) {
        case AE_IFCHR:
            return "a character device";
        case AE_IFBLK:
            return "a block device";
        case AE_IFIFO:
            return "a named pipe";
        case AE_IFSOCK:
            return "a socket";
        default:
            return "an entry of an unknown kind";
        }
    }

}

Result<fs::path> unpack_application(std::span<std::uint8_t const> package, fs::path const& destination)
{
    std::error_code error;
    if (!fs::create_directory(destination, error) || error)
        return Error(fmt::format("Could not make the folder {} for the update: {}", destination.string(),
            error ? error.message() : "it exists"));

    Reader reader;
    Writer writer;
    if (!reader.handle || !writer.handle)
        return Error("The update package could not be read: out of memory");
    archive_read_support_filter_gzip(reader.handle);
    archive_read_support_format_tar(reader.handle);
    // Time stamps and the permission bits that the umask lets through;
    // never owners, and never a write through a link.
    archive_write_disk_set_options(
        writer.handle, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.handle, package.data(), package.size()) != ARCHIVE_OK)
        return Error(fmt::format("The update package could not be read: {}", error_of(reader.handle)));

    std::optional<std::string> top;
    archive_entry* entry = nullptr;
    while (true) {
        int const status = archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return Error(fmt::format("The update package could not be read: {}", error_of(reader.handle)));

        char const* raw_name = archive_entry_pathname(entry);
        std::string const name = raw_name ? raw_name : "";
        auto const parts = name_parts(name);
        if (!parts)
            return Error(fmt::format("The update package holds \"{}\", a name outside its folder.", name));
        if (parts->empty())
            continue;
        if (top && (*parts)[0] != *top)
            return Error(fmt::format("The update package holds more than one folder at its top: \"{}\".", name));
        top = (*parts)[0];

        auto const type = archive_entry_filetype(entry);
        if (parts->size() == 1 && type != AE_IFDIR)
            return Error(fmt::format("The update package holds \"{}\" at its top, which is not a folder.", name));
        if (char const* hard_link = archive_entry_hardlink(entry)) {
            auto const target = name_parts(hard_link);
            if (!target || target->size() < 2 || (*target)[0] != *top)
                return Error(
                    fmt::format("The update package holds \"{}\", a link that leads outside its folder.", name));
            archive_entry_set_hardlink(entry, joined(destination, *target).c_str());
        } else if (type == AE_IFLNK) {
            char const* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*parts, target))
                return Error(
                    fmt::format("The update package holds \"{}\", a link that leads outside its folder.", name));
        } else if (type != AE_IFDIR && type != AE_IFREG) {
            return Error(fmt::format("The update package holds \"{}\", {}.", name, kind_of(type)));
        }

        archive_entry_set_pathname(entry, joined(destination, *parts).c_str());
        if (int const written = archive_read_extract2(reader.handle, entry, writer.handle);
            written != ARCHIVE_OK && written != ARCHIVE_WARN)
            return Error(
                fmt::format("The update package could not be unpacked at \"{}\": {}", name, error_of(reader.handle)));
    }
    if (archive_write_close(writer.handle) != ARCHIVE_OK)
        return Error(fmt::format("The update package could not be unpacked: {}", error_of(writer.handle)));
    if (!top)
        return Error("The update package is empty.");
    return destination / *top;
}

}
