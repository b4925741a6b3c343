#include "platform/test_assets.h"

#include <brotli/encode.h>
#include <map>
#include <stdexcept>

namespace tarvo::testing {

namespace {

    std::string compress(std::string_view bytes)
    {
        std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
        size_t size = out.size();
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_TEXT, bytes.size(),
                reinterpret_cast<uint8_t const*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
            throw std::runtime_error("brotli failed");
        out.resize(size);
        return out;
    }

    config::Icon blank_icon(int size)
    {
        return { .width = size, .height = size, .rgba = std::vector<std::uint8_t>(size * size * 4, 0xff) };
    }

    // The streams live for the whole run, as compiled-in ones would.
    std::map<std::string, std::string_view> streams()
    {
        static std::map<std::string, std::string> const compressed = {
            { "/index.html",
                compress("<!doctype html><html><head><title>built-in</title><script src=\"page.js\"></script>"
                         "<script>window.inlineRan = true;</script></head><body>built-in page</body></html>") },
            { "/other.html",
                compress("<!doctype html><html><head><title>other</title><script src=\"page.js\"></script>"
                         "</head><body>other page</body></html>") },
            { "/page.js", compress("window.externalRan = true;\nwindow.seenByPage = window.fromStartup;\n") },
        };
        std::map<std::string, std::string_view> views;
        for (auto const& [key, stream] : compressed)
            views.emplace(key, stream);
        return views;
    }

}

config::AppContext test_context(std::string const& identifier)
{
    std::vector<std::string> const commands { "echo", "fail", "later", "drop", "unhandled" };
    return config::AppContext {
        .identity = { .product_name = "Tarvo Test", .version = "0.0.1", .identifier = identifier },
        .content_security_policy = {},
        .permissions = { { .identifier = TEST_PERMISSION, .allow = commands, .deny = {} } },
        .grants = { { .identifier = "test-built-in",
            .windows = { "main" },
            .built_in_pages = true,
            .remote_urls = {},
            .allowed_commands = commands,
            .denied_commands = {} } },
        .updates = {},
        .default_icons = { blank_icon(16), blank_icon(ABOUT_ICON_SIZE) },
        .assets = config::BuiltInAssets(streams(), {}),
    };
}

}
