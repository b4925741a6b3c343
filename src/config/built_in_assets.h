#pragma once

// The built-in pages, compiled in as Brotli streams and inflated on request.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::config {

struct ServedAsset {
    std::string key; // the asset key that answered, such as "/index.html"
    std::string bytes;
    std::string mime_type;
    bool is_html { false };
};

class BuiltInAssets {
public:
    // The assets of ui/, embedded when the program is built.
    static BuiltInAssets embedded();

    BuiltInAssets(std::map<std::string, std::string_view> brotli_streams, std::vector<std::string> script_hashes);

    // The asset for a built-in path (trailing "/" removed, percent-decoded;
    // missing keys retried with ".html", "/index.html" and at last as
    // "index.html" itself).
    std::optional<ServedAsset> serve(std::string_view path) const;

    // Inflates the asset under an exact key.
    std::optional<std::string> get(std::string_view key) const;

    // "'sha256-...'" of each built-in script, in order.
    std::vector<std::string> const& script_hashes() const { return m_script_hashes; }

private:
    std::map<std::string, std::string_view> m_streams;
    std::vector<std::string> m_script_hashes;
};

}
