#include "base/url/host.h"
#include "base/url/percent_encoding.h"

namespace tarvo::url {

Result<IPv6Address> parse_ipv6(std::string_view input)
{
    Error const invalid("invalid IPv6 address");
    IPv6Address address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    std::size_t const n = input.size();
    auto c = [&]() -> int { return pointer < n ? static_cast<unsigned char>(input[pointer]) : -1; };

    if (c() == ':') {
        if (pointer + 1 >= n || input[pointer + 1] != ':')
            return invalid;
        pointer += 2;
        compress = ++piece_index;
    }
    while (c() != -1) {
        if (piece_index == 8)
            return invalid;
        if (c() == ':') {
            if (compress)
                return invalid;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(c())) {
            value = value * 0x10 + hex_value(c());
            ++pointer;
            ++length;
        }
        if (c() == '.') {
            if (length == 0)
                return invalid;
            pointer -= length;
            if (piece_index > 6)
                return invalid;
            int numbers_seen = 0;
            while (c() != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid;
                }
                if (c() < '0' || c() > '9')
                    return invalid;
                while (c() >= '0' && c() <= '9') {
                    int const number = c() - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return invalid;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return invalid;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid;
            break;
        } else if (c() == ':') {
            ++pointer;
            if (c() == -1)
                return invalid;
        } else if (c() != -1) {
            return invalid;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid;
    }
    return address;
}

void serialize_ipv6(std::string& out, IPv6Address const& address)
{
    // The compressed piece index: the first longest run of two or more zero
    // pieces.
    std::optional<std::size_t> compress;
    std::size_t longest_size = 1;
    std::optional<std::size_t> found_index;
    std::size_t found_size = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (address[i] != 0) {
            if (found_size > longest_size) {
                compress = found_index;
                longest_size = found_size;
            }
            found_index.reset();
            found_size = 0;
        } else {
            if (!found_index)
                found_index = i;
            ++found_size;
        }
    }
    if (found_size > longest_size)
        compress = found_index;

    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (compress == i) {
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        static constexpr char LOWER_HEX[] = "0123456789abcdef";
        unsigned const piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned const digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out.push_back(LOWER_HEX[digit]);
                started = true;
            }
        }
        if (i != 7)
            out.push_back(':');
    }
}

}
