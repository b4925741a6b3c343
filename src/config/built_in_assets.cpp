#include "config/built_in_assets.h"

#include <array>
#include <brotli/decode.h>
#include <cstdint>
#include <memory>

namespace tarvo::config {

namespace {

    std::optional<std::string> inflate(std::string_view stream)
    {
        std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
            BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
        if (!decoder)
            return std::nullopt;
        std::string bytes;
        std::array<std::uint8_t, 16384> chunk;
        auto const* next_in = reinterpret_cast<std::uint8_t const*>(stream.data());
        std::size_t available_in = stream.size();
        while (true) {
            std::uint8_t* next_out = chunk.data();
            std::size_t available_out = chunk.size();
            auto result = BrotliDecoderDecompressStream(
                decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            bytes.append(reinterpret_cast<char const*>(chunk.data()), chunk.size() - available_out);
            if (result == BROTLI_DECODER_RESULT_SUCCESS)
                return bytes;
            if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
                return std::nullopt; // corrupt, or cut short
        }
    }

    int hex_value(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Percent-decoding as URLs define it: a "%" not followed by two hex digits
    // stays as it is.
    std::string percent_decode(std::string_view text)
    {
        std::string decoded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
                decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
                i += 2;
            } else {
                decoded += text[i];
            }
        }
        return decoded;
    }

    std::string_view mime_type_of(std::string_view key)
    {
        struct Kind {
            std::string_view extension;
            std::string_view mime_type;
        };
        static constexpr std::array<Kind, 4> KINDS { {
            { ".html", "text/html; charset=utf-8" },
            { ".js", "application/javascript" },
            { ".css", "text/css" },
            { ".svg", "image/svg+xml" },
        } };
        for (auto const& kind : KINDS) {
            if (key.ends_with(kind.extension))
                return kind.mime_type;
        }
        return "application/octet-stream";
    }

}

BuiltInAssets::BuiltInAssets(
    std::map<std::string, std::string_view> brotli_streams, std::vector<std::string> script_hashes)
    : m_streams(std::move(brotli_streams))
    , m_script_hashes(std::move(script_hashes))
{
}

std::optional<std::string> BuiltInAssets::get(std::string_view key) const
{
    auto stream = m_streams.find(std::string(key));
    if (stream == m_streams.end())
        return std::nullopt;
    return inflate(stream->second);
}

std::optional<ServedAsset> BuiltInAssets::serve(std::string_view path) const
{
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string key = percent_decode(path);
    if (key.empty())
        key = "index.html";
    if (!key.starts_with('/'))
        key.insert(key.begin(), '/');
    // Every built-in path without an asset of its own falls back to the start page.
    for (auto const& candidate : { key, key + ".html", key + "/index.html", std::string("/index.html") }) {
        if (!m_streams.contains(candidate))
            continue;
        auto bytes = get(candidate);
        if (!bytes)
            return std::nullopt;
        auto mime_type = mime_type_of(candidate);
        return ServedAsset {
            .key = candidate,
            .bytes = std::move(*bytes),
            .mime_type = std::string(mime_type),
            .is_html = candidate.ends_with(".html"),
        };
    }
    return std::nullopt;
}

}
