#pragma once

// The URL Standard's percent-encode sets and the byte-wise UTF-8
// percent-encoding the parser appends with. The parser works on UTF-8 bytes:
// every byte of a non-ASCII code point is in every set, so encoding byte by
// byte gives what encoding code point by code point gives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::url {

enum EncodeSet : std::uint8_t {
    C0_CONTROL_SET = 1 << 0,
    FRAGMENT_SET = 1 << 1,
    QUERY_SET = 1 << 2,
    SPECIAL_QUERY_SET = 1 << 3,
    PATH_SET = 1 << 4,
    USERINFO_SET = 1 << 5,
    COMPONENT_SET = 1 << 6,
    FORM_URLENCODED_SET = 1 << 7,
};

namespace detail {

    constexpr std::array<std::uint8_t, 256> make_encode_sets()
    {
        std::array<std::uint8_t, 256> table {};
        auto add = [&](std::uint8_t sets, std::string_view bytes) {
            for (char byte : bytes)
                table[static_cast<unsigned char>(byte)] |= sets;
        };
        for (int byte = 0; byte < 256; ++byte) {
            if (byte < 0x20 || byte > 0x7E)
                table[byte] = 0xFF;
        }
        constexpr std::uint8_t from_query
            = QUERY_SET | SPECIAL_QUERY_SET | PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
        constexpr std::uint8_t from_path = PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
        constexpr std::uint8_t from_userinfo = USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
        constexpr std::uint8_t from_component = COMPONENT_SET | FORM_URLENCODED_SET;
        add(FRAGMENT_SET, " \"<>`");
        add(from_query, " \"#<>");
        add(SPECIAL_QUERY_SET, "'");
        add(from_path, "?^`{}");
        add(from_userinfo, "/:;=@[\\]^|");
        add(from_component, "$%&+,");
        add(FORM_URLENCODED_SET, "!'()~");
        return table;
    }

    inline constexpr std::array<std::uint8_t, 256> ENCODE_SETS = make_encode_sets();
    inline constexpr char UPPER_HEX[] = "0123456789ABCDEF";

}

inline bool in_encode_set(unsigned char byte, EncodeSet set) { return detail::ENCODE_SETS[byte] & set; }

inline void append_percent_encoded_byte(std::string& out, unsigned char byte)
{
    char const encoded[3] = { '%', detail::UPPER_HEX[byte >> 4], detail::UPPER_HEX[byte & 0xF] };
    out.append(encoded, 3);
}

// Appends the byte, percent-encoded when it is in the set.
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set)
{
    if (in_encode_set(byte, set))
        append_percent_encoded_byte(out, byte);
    else
        out.push_back(static_cast<char>(byte));
}

// Appends UTF-8 text, percent-encoding the bytes in the set; runs of bytes
// outside the set are copied at once.
inline void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (!in_encode_set(byte, set))
            continue;
        out.append(text.substr(run_start, i - run_start));
        append_percent_encoded_byte(out, byte);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
}

inline bool is_ascii_hex_digit(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int hex_value(int c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}
