#include "base/utf8.h"

namespace tarvo::utf8 {

namespace {

    constexpr char32_t REPLACEMENT = 0xFFFD;

    // Length of the well-formed sequence at `offset`, or 0 with `bad_length` set
    // to the length of its maximal ill-formed subpart (at least 1).
    std::size_t sequence_length(std::string_view bytes, std::size_t offset, std::size_t& bad_length)
    {
        auto byte = [&](std::size_t index) -> unsigned { return static_cast<unsigned char>(bytes[index]); };
        unsigned const lead = byte(offset);
        bad_length = 1;
        if (lead < 0x80)
            return 1;

        std::size_t length;
        unsigned low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return 0;
        }

        for (std::size_t i = 1; i < length; ++i) {
            if (offset + i >= bytes.size())
                return 0;
            unsigned const next_byte = byte(offset + i);
            unsigned const min = i == 1 ? low : 0x80;
            unsigned const max = i == 1 ? high : 0xBF;
            if (next_byte < min || next_byte > max)
                return 0;
            bad_length = i + 1;
        }
        return length;
    }

}

bool is_valid(std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t bad_length;
        std::size_t const length = sequence_length(bytes, offset, bad_length);
        if (length == 0)
            return false;
        offset += length;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t bad_length;
        std::size_t const length = sequence_length(bytes, offset, bad_length);
        if (length == 0) {
            append(out, REPLACEMENT);
            offset += bad_length;
            continue;
        }
        out.append(bytes.substr(offset, length));
        offset += length;
    }
    return out;
}

std::size_t count_scalars(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::size_t offset_of_scalar(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        if ((static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80) {
            if (seen == count)
                return offset;
            ++seen;
        }
    }
    return text.size();
}

bool is_white_space(char32_t c)
{
    // The White_Space property of the Unicode Character Database (PropList.txt).
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next(std::string_view text, std::size_t& offset)
{
    auto byte = [&](std::size_t index) -> char32_t { return static_cast<unsigned char>(text[index]); };
    char32_t const lead = byte(offset);
    if (lead < 0x80) {
        offset += 1;
        return lead;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && offset + i < text.size(); ++i)
        value = (value << 6) | (byte(offset + i) & 0x3F);
    offset += length;
    return value;
}

std::optional<char32_t> next_if_valid(std::string_view bytes, std::size_t& offset)
{
    std::size_t bad_length;
    if (sequence_length(bytes, offset, bad_length) == 0)
        return std::nullopt;
    return next(bytes, offset);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t cursor = start;
        if (!is_white_space(next(text, cursor)))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t cursor = start;
        if (!is_white_space(next(text, cursor)))
            break;
        start = cursor;
    }
    return trim_end(text.substr(start));
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}
