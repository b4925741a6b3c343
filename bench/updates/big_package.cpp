#include "big_package.h"

#include "support/temp_dir.h"
#include "updates/install.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::bench {

namespace {

    namespace fs = std::filesystem;

    constexpr std::size_t CHUNK = 1024 * 1024;

    class Writer {
    public:
        explicit Writer(std::filesystem::path const& file)
        {
            archive_write_add_filter_gzip(m_archive);
            archive_write_set_format_pax_restricted(m_archive);
            if (archive_write_open_filename(m_archive, file.c_str()) != ARCHIVE_OK)
                fail("open");
        }

        ~Writer() { archive_write_free(m_archive); }

        // Once per name, however often it is asked for.
        void folder(std::string const& name)
        {
            if (m_folders.insert(name).second)
                header(name, AE_IFDIR, 0755, 0);
        }

        void file(std::string const& name, std::string_view contents, unsigned mode = 0644)
        {
            header(name, AE_IFREG, mode, contents.size());
            for (std::size_t at = 0; at < contents.size(); at += CHUNK) {
                auto const part = contents.substr(at, CHUNK);
                write(part.data(), part.size());
            }
        }

        void close()
        {
            if (archive_write_close(m_archive) != ARCHIVE_OK)
                fail("close");
        }

        PackageFigures const& figures() const { return m_figures; }

    private:
        void header(std::string const& name, mode_t type, unsigned mode, std::uint64_t size)
        {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_filetype(entry, type);
            archive_entry_set_perm(entry, mode);
            archive_entry_set_mtime(entry, 1'796'000'000, 0);
            if (type == AE_IFREG)
                archive_entry_set_size(entry, static_cast<la_int64_t>(size));
            int const written = archive_write_header(m_archive, entry);
            archive_entry_free(entry);
            if (written != ARCHIVE_OK)
                fail("write the header of " + name);
            ++m_figures.entries;
            m_figures.unpacked_bytes += size;
        }

        void write(void const* data, size_t size)
        {
            if (archive_write_data(m_archive, data, size) != static_cast<la_ssize_t>(size))
                fail("write");
        }

        [[noreturn]] void fail(std::string const& what)
        {
            char const* text = archive_error_string(m_archive);
            throw std::runtime_error(fmt::format("the package could not {}: {}", what, text ? text : "unknown error"));
        }

        archive* m_archive { archive_write_new() };
        std::set<std::string> m_folders;
        PackageFigures m_figures;
    };

    struct FolderFile {
        std::string name;
        std::string contents;
        unsigned mode;
    };

}

PackageFigures write_big_package(fs::path const& file, fs::path const& application, std::uint64_t bytes)
{
    if (!fs::is_regular_file(application / "bin/tarvo-ai") || !fs::is_regular_file(application / updates::MARKER_FILE))
        throw std::runtime_error(
            application.string() + " is no application folder: bin/tarvo-ai or the marker is missing");
    std::vector<std::string> folders;
    std::vector<FolderFile> files;
    for (auto const& each : fs::recursive_directory_iterator(application)) {
        auto const name = fs::relative(each.path(), application).generic_string();
        if (each.is_symlink() || !(each.is_directory() || each.is_regular_file()))
            throw std::runtime_error(each.path().string() + " is neither a folder nor a file");
        if (each.is_directory()) {
            folders.push_back(name);
            continue;
        }
        bool const executable = (each.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        files.push_back({ name, testing::read_file(each.path()), executable ? 0755u : 0644u });
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.name < b.name; });

    // The folder as it is.
    Writer writer(file);
    writer.folder("tarvo-ai/");
    for (auto const& folder : folders)
        writer.folder("tarvo-ai/" + folder);
    std::uint64_t total = 0;
    for (auto const& each : files) {
        writer.file("tarvo-ai/" + each.name, each.contents, each.mode);
        total += each.contents.size();
    }
    int copies = 0;
    // Then its files again, to the size.
    while (total < bytes) {
        auto const root = fmt::format("tarvo-ai/share/copies/{:02}/", ++copies);
        for (auto const& folder : { std::string("tarvo-ai/share"), std::string("tarvo-ai/share/copies"), root })
            writer.folder(folder);
        for (auto const& folder : folders)
            writer.folder(root + folder);
        for (auto const& each : files) {
            if (total >= bytes)
                break;
            auto const size = std::min<std::uint64_t>(each.contents.size(), bytes - total);
            writer.file(root + each.name, std::string_view(each.contents).substr(0, size), each.mode);
            total += size;
        }
    }
    writer.close();

    auto figures = writer.figures();
    figures.folder_files = static_cast<int>(files.size());
    for (auto const& each : files)
        figures.folder_bytes += each.contents.size();
    figures.copies = copies;
    return figures;
}

}
