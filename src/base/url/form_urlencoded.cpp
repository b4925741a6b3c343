#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/utf8.h"

namespace tarvo::url {

namespace {

    // "+" read as a space, then percent-decoded, then UTF-8 decoded without BOM.
    std::string decode_form_part(std::string_view part)
    {
        std::string bytes;
        if (part.find_first_of("+%") == std::string_view::npos) {
            bytes.assign(part);
        } else {
            std::string spaced(part);
            for (char& c : spaced) {
                if (c == '+')
                    c = ' ';
            }
            bytes = percent_decode(spaced);
        }
        if (!utf8::is_valid(bytes))
            return utf8::decode_lossy(bytes);
        return bytes;
    }

    void append_form_part(std::string& out, std::string_view text)
    {
        std::string valid;
        if (!utf8::is_valid(text)) {
            valid = utf8::decode_lossy(text);
            text = valid;
        }
        for (char c : text) {
            if (c == ' ')
                out.push_back('+');
            else
                append_encoded(out, static_cast<unsigned char>(c), FORM_URLENCODED_SET);
        }
    }

}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto const amp = input.find('&', start);
        auto const sequence = input.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!sequence.empty()) {
            auto const equals = sequence.find('=');
            auto const name = sequence.substr(0, equals);
            auto const value = equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
            pairs.emplace_back(decode_form_part(name), decode_form_part(value));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return pairs;
}

std::string serialize_form_urlencoded(std::vector<std::pair<std::string, std::string>> const& pairs)
{
    std::string out;
    for (auto const& [name, value] : pairs) {
        if (!out.empty())
            out.push_back('&');
        append_form_part(out, name);
        out.push_back('=');
        append_form_part(out, value);
    }
    return out;
}

}
