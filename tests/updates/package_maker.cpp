/*
 * Helpers for the updater's tests. make_package writes a list of entries into an in-memory
 * gzip-compressed pax tar with libarchive. application_entries lists the good package that most
 * install tests start from. lay_out_application copies a built program into an application folder,
 * with or without the marker. noise gives reproducible random bytes, and permission_bits prints a
 * path's own mode bits.
 */
#include "updates/package_maker.h"

#include "updates/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/sysmacros.h>

namespace tarvo::testing {

std::vector<std::uint8_t> make_package(std::vector<PackageEntry> const& entries)
{
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // Everything must fit into 16 MiB after compression. `used` receives the bytes written, and
    // the buffer is trimmed to it at the end.
    std::vector<std::uint8_t> buffer(16 * 1024 * 1024);
    size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("could not start a package");
    for (auto const& each : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, each.name.c_str());
        archive_entry_set_perm(entry, each.mode);
        switch (each.kind) {
        case PackageEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(each.text.size()));
            break;
        case PackageEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Folders get 0755 whatever mode the entry asks for.
            archive_entry_set_perm(entry, 0755);
            break;
        case PackageEntry::Kind::SymbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, each.text.c_str());
            break;
        case PackageEntry::Kind::HardLink:
            // A hard link is written as a regular file naming its target, with no size and no
            // data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, each.text.c_str());
            break;
        case PackageEntry::Kind::CharacterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case PackageEntry::Kind::Pipe:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        // Only a file carries data. Other kinds have only a header.
        if (each.kind == PackageEntry::Kind::File)
            archive_write_data(writer, each.text.data(), each.text.size());
        archive_entry_free(entry);
    }
    // Closing writes the rest of the gzip stream, so `used` is final only after it.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

std::filesystem::path lay_out_application(
    std::filesystem::path const& holding, std::filesystem::path const& program, Installed installed)
{
    auto const folder = holding / "tarvo-ai";
    std::filesystem::create_directories(folder / "bin");
    // By default copy_file throws when the target exists, so this is called once per holding
    // folder.
    std::filesystem::copy_file(program, folder / "bin/tarvo-ai");
    // Without the marker, the folder is not one the updater will replace.
    if (installed == Installed::Updatable)
        std::ofstream(folder / updates::MARKER_FILE) << updates::MARKER_TEXT;
    return folder;
}

std::string noise(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The same seed gives the same bytes, and each byte is the low eight bits of one mt19937
    // output.
    std::mt19937 random(seed);
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::vector<PackageEntry> application_entries(std::string const& text)
{
    using Kind = PackageEntry::Kind;
    // The tests rely on this order: index 1 is the marker and index 3 the executable.
    return {
        { Kind::Folder, "tarvo-ai/", "" },
        { Kind::File, "tarvo-ai/" + std::string(updates::MARKER_FILE), updates::MARKER_TEXT },
        { Kind::Folder, "tarvo-ai/bin", "" },
        { Kind::File, "tarvo-ai/bin/tarvo-ai", text, 0755 },
        { Kind::Folder, "tarvo-ai/share/icons", "" },
        { Kind::File, "tarvo-ai/share/icons/32x32.png", "png" },
        // Links inside the folder are fine.
        { Kind::SymbolicLink, "tarvo-ai/share/current", "icons" },
        { Kind::SymbolicLink, "tarvo-ai/share/icons/program", "../../bin/tarvo-ai" },
        { Kind::HardLink, "tarvo-ai/share/icons/again.png", "tarvo-ai/share/icons/32x32.png" },
    };
}

std::string permission_bits(std::filesystem::path const& path)
{
    // symlink_status reads a link's own bits, not its target's. The bits print as four octal
    // digits, so 0755 prints "0755".
    return fmt::format("{:04o}", static_cast<unsigned>(std::filesystem::symlink_status(path).permissions()));
}

}
