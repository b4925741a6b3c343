#include "big_package.h"

#include "updates/install.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <fmt/format.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo::bench {

namespace {

    constexpr std::uint64_t MIB = 1024 * 1024;
    constexpr size_t CHUNK = 1 * MIB;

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

        void folder(std::string const& name) { header(name, AE_IFDIR, 0755, 0); }

        void text(std::string const& name, std::string_view contents)
        {
            header(name, AE_IFREG, 0644, contents.size());
            write(contents.data(), contents.size());
        }

        // A file of `size` random bytes, made and written a chunk at a time.
        void random_file(std::string const& name, std::uint64_t size, unsigned mode = 0644)
        {
            header(name, AE_IFREG, mode, size);
            std::vector<std::uint64_t> chunk(CHUNK / sizeof(std::uint64_t));
            for (std::uint64_t left = size; left > 0;) {
                std::generate(chunk.begin(), chunk.end(), std::ref(m_random));
                size_t const part = static_cast<size_t>(std::min<std::uint64_t>(left, CHUNK));
                write(chunk.data(), part);
                left -= part;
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
        std::mt19937_64 m_random { 20261216 };
        PackageFigures m_figures;
    };

}

PackageFigures write_big_package(std::filesystem::path const& file, std::uint64_t bytes)
{
    Writer writer(file);
    std::mt19937_64 sizes { 11 };
    auto const between = [&](std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(sizes);
    };

    writer.folder("tarvo-ai/");
    writer.text(std::string("tarvo-ai/") + updates::MARKER_FILE, updates::MARKER_TEXT);
    writer.folder("tarvo-ai/bin");
    std::uint64_t const executable = bytes / 5;
    writer.random_file("tarvo-ai/bin/tarvo-ai", executable, 0755);
    std::uint64_t left = bytes - std::min(bytes, executable);

    // Many small resources, as a real application folder has: about a
    // twentieth of the content, in files of 4 to 60 KiB.
    writer.folder("tarvo-ai/share");
    writer.folder("tarvo-ai/share/resources");
    std::uint64_t small = std::min(left, bytes / 20);
    left -= small;
    for (int i = 0; small > 0; ++i) {
        auto const size = std::min(small, between(4 * 1024, 60 * 1024));
        writer.random_file(fmt::format("tarvo-ai/share/resources/{:04}.bin", i), size);
        small -= size;
    }
    std::string licence;
    for (int i = 0; i < 400; ++i)
        licence += fmt::format("{}. Permission is granted to use, copy and share this program.\n", i + 1);
    writer.text("tarvo-ai/share/LICENCE.txt", licence);

    // The rest in libraries of 2 to 16 MiB.
    writer.folder("tarvo-ai/lib");
    for (int i = 0; left > 0; ++i) {
        auto const size = std::min(left, between(2 * MIB, 16 * MIB));
        writer.random_file(fmt::format("tarvo-ai/lib/libpart{:02}.so", i), size, 0755);
        left -= size;
    }
    writer.close();
    return writer.figures();
}

}
