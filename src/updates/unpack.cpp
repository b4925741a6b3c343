#include "updates/unpack.h"

#include "updates/links_inside.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

    // Read, write and run for the owner, the group and others.
    constexpr mode_t PERMISSION_BITS = 0777;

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

    // The disk writer's message, with the system's reason when it gives one
    // ("Write failed" alone does not say that the disk is full).
    std::string disk_error_of(archive* writer)
    {
        auto message = error_of(writer);
        if (int const reason = archive_errno(writer); reason > 0) {
            if (message.ends_with('.'))
                message.pop_back();
            message += fmt::format(": {}", std::strerror(reason));
        }
        return message;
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

    // Writes one entry whole: its header, every block of its data and its
    // end. libarchive answers an entry it could write only in part (a name
    // that would go through a link, a hard link to nothing, a full disk) with
    // a warning, which is a failure here as much as an error is.
    Result<void> write_entry(archive* reader, archive* writer, archive_entry* entry, std::string const& name)
    {
        auto failure = [&](std::string const& reason) {
            return Error(fmt::format("The update package could not be unpacked at \"{}\": {}", name, reason));
        };
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            return failure(disk_error_of(writer));
        while (true) {
            void const* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int const status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK)
                return failure(error_of(reader));
            if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK)
                return failure(disk_error_of(writer));
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK)
            return failure(disk_error_of(writer));
        return ok();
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
    // Time stamps and each entry's own permission bits, whatever the umask
    // of whoever installs: the folder must start for every account that
    // could start the old one. Never owners, and never a write through a
    // link.
    archive_write_disk_set_options(writer.handle,
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.handle, package.data(), package.size()) != ARCHIVE_OK)
        return Error(fmt::format("The update package could not be read: {}", error_of(reader.handle)));

    std::optional<std::string> top;
    // The names written so far that a hard link may lead to.
    std::set<std::string> files;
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
            if (!files.contains(joined({}, *target)))
                return Error(fmt::format("The update package holds \"{}\", a hard link to \"{}\", which is no file "
                                         "that it holds before it.",
                    name, hard_link));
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
        // The permission bits only: set-id and sticky bits stay off, as they
        // always have.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & PERMISSION_BITS);
        TRY(write_entry(reader.handle, writer.handle, entry, name));
        if (type != AE_IFDIR)
            files.insert(joined({}, *parts));
    }
    if (archive_write_close(writer.handle) != ARCHIVE_OK)
        return Error(fmt::format("The update package could not be unpacked: {}", disk_error_of(writer.handle)));
    if (!top)
        return Error("The update package is empty.");
    // Each link's own text stays inside; followed through the others, too.
    auto const folder = destination / *top;
    TRY(require_links_inside(folder));
    return folder;
}

}
