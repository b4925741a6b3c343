#include "base/url/url.h"
#include "base/url/percent_encoding.h"

namespace tarvo::url {

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

std::optional<std::uint16_t> URL::effective_port() const
{
    if (m_port)
        return m_port;
    return default_port(m_scheme);
}

std::string URL::path() const { return m_path; }

bool URL::is_special() const { return is_special_scheme(m_scheme); }

// The URL serializer.
void URL::update_href()
{
    std::size_t length = m_scheme.size() + 1 + m_path.size() + 2;
    if (m_host)
        length += 2 + m_host->size() + m_username.size() + m_password.size() + 2 + (m_port ? 6 : 0);
    if (m_query)
        length += 1 + m_query->size();
    if (m_fragment)
        length += 1 + m_fragment->size();

    std::string out;
    out.reserve(length);
    out.append(m_scheme);
    out.push_back(':');
    if (m_host) {
        out.append("//");
        if (!m_username.empty() || !m_password.empty()) {
            out.append(m_username);
            if (!m_password.empty()) {
                out.push_back(':');
                out.append(m_password);
            }
            out.push_back('@');
        }
        out.append(*m_host);
        if (m_port) {
            out.push_back(':');
            out.append(std::to_string(*m_port));
        }
    }
    // Keeps a path that starts with an empty segment from being read back
    // as a host: "web+demo:/.//not-a-host/".
    if (!m_host && !m_has_opaque_path && m_path.size() > 1 && m_path[0] == '/' && m_path[1] == '/')
        out.append("/.");
    out.append(m_path);
    if (m_query) {
        out.push_back('?');
        out.append(*m_query);
    }
    if (m_fragment) {
        out.push_back('#');
        out.append(*m_fragment);
    }
    m_href = std::move(out);
}

Origin URL::origin() const
{
    if (m_scheme == "blob") {
        // The origin of the URL that the blob URL's path holds, when that is
        // an http or https URL. (The Standard also takes a file URL's origin
        // here, which is opaque anyway.)
        auto inner = parse(m_path);
        if (inner.is_ok() && (inner.value().scheme() == "http" || inner.value().scheme() == "https"))
            return inner.value().origin();
        return Origin {};
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" || m_scheme == "ftp") {
        Origin origin;
        origin.opaque = false;
        origin.scheme = m_scheme;
        origin.host = m_host.value_or(std::string());
        origin.port = m_port;
        return origin;
    }
    // file URLs and all others: a new opaque origin.
    return Origin {};
}

std::string Origin::serialize() const
{
    if (opaque)
        return "null";
    std::string out = scheme;
    out.append("://");
    out.append(host);
    if (port) {
        out.push_back(':');
        out.append(std::to_string(*port));
    }
    return out;
}

bool Origin::same_origin(Origin const& other) const
{
    if (opaque || other.opaque)
        return false;
    return scheme == other.scheme && host == other.host && port == other.port;
}

std::vector<std::pair<std::string, std::string>> URL::query_pairs() const
{
    if (!m_query)
        return {};
    return parse_form_urlencoded(*m_query);
}

Result<std::filesystem::path> URL::to_file_path() const
{
    if (m_scheme != "file")
        return Error("not a file URL");
    if (m_host && !m_host->empty())
        return Error("file URL with a host other than localhost");
    std::string local;
    local.reserve(m_path.size());
    std::size_t start = 0;
    while (start < m_path.size()) {
        // Each segment is decoded on its own, so that an encoded "/" can't
        // join two names into one.
        auto const end = m_path.find('/', start + 1);
        auto const segment = std::string_view(m_path).substr(
            start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        auto const decoded = percent_decode(segment);
        if (decoded.find('/') != std::string::npos)
            return Error("file URL path with an encoded slash");
        if (decoded.find('\0') != std::string::npos)
            return Error("file URL path with a NUL byte");
        local.push_back('/');
        local.append(decoded);
        if (end == std::string::npos)
            break;
        start = end;
    }
    if (local.empty())
        local.push_back('/');
    return std::filesystem::path(local);
}

std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char const c = input[i];
        if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1]))
            && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percent_encode_component(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, COMPONENT_SET);
    return out;
}

}
