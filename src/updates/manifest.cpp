/*
 * Turns the update service's JSON answer into a Manifest and checks the date-time text it may
 * carry. read_manifest refuses input that is nested too deeply or is not valid JSON. It reads the
 * version from "version", or from "name" when that is absent, strips its leading "v"s and parses
 * it as a semantic version, then reads the optional notes and pub_date. The download address and
 * signature come from the platform key's entry inside "platforms" when that member is an object,
 * and from the top level otherwise. Every text field is read through optional_text.
 */
#include "updates/manifest.h"

#include "base/json_depth.h"
#include "updates/signed_version.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarvo::updates {

namespace {

    using Json = nlohmann::json;

    // Missing and null both give an empty optional, so each caller decides whether the field is
    // required. Any other non-string value is an error that names the key but not its value.
    Result<std::optional<std::string>> optional_text(Json const& object, char const* key)
    {
        auto const found = object.find(key);
        if (found == object.end() || found->is_null())
            return std::optional<std::string>();
        if (!found->is_string())
            return Error(fmt::format("the `{}` field of the updater response is not a string", key));
        return std::optional<std::string>(found->get<std::string>());
    }

    // Reads exactly `count` decimal digits starting at `at`. It fails when the text is too short
    // or a character is not a digit. For "07" at 0 with count 2, value goes 0*10+0 = 0, then
    // 0*10+7 = 7.
    bool digits(std::string_view text, size_t at, size_t count, int& value)
    {
        if (at + count > text.size())
            return false;
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    }

    int days_in_month(int year, int month)
    {
        constexpr int DAYS[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // Every fourth year is a leap year, except centuries not divisible by 400, so year 400 is
        // a leap year and year 100 is not.
        bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // `month` must be 1 to 12 because DAYS has twelve entries; the caller checks this before
        // calling.
        return month == 2 && leap ? 29 : DAYS[month - 1];
    }

}

bool is_rfc3339_date_time(std::string_view text)
{
    int year, month, day, hour, minute, second;
    // The first 19 characters have fixed places, YYYY-MM-DDTHH:MM:SS. The size check comes before
    // any separator is indexed, while digits guards its own bounds. A lower-case "t" is accepted
    // as well.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour)
        || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return false;
    // The month test comes before the day test, so days_in_month only ever sees 1 to 12. A second
    // of 60 admits a leap second.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59
        || second > 60)
        return false;
    size_t at = 19;
    // An optional fraction is a dot followed by one or more digits, with no upper limit on the
    // count.
    if (at < text.size() && text[at] == '.') {
        size_t const first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first)
            return false;
    }
    // A "Z" or "z" offset must be the very last character.
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z'))
        return at + 1 == text.size();
    int offset_hour, offset_minute;
    // Otherwise the rest must be exactly six characters, "+hh:mm" or "-hh:mm"; "+05:30" passes.
    // With no offset at all, at + 6 exceeds the size and the text fails.
    return at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && digits(text, at + 1, 2, offset_hour)
        && text[at + 3] == ':' && digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<Manifest> read_manifest(std::string_view body, std::string_view platform_key)
{
    // Nesting is checked on the raw body before it is parsed.
    if (json_nests_deeper_than(body))
        return Error("the updater response is nested too deeply");
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    auto const json = Json::parse(body, nullptr, false);
    if (json.is_discarded())
        return Error("the updater response is not valid JSON");
    if (!json.is_object())
        return Error("the updater response is not a JSON object");

    Manifest manifest;
    // "name" is used only when "version" is absent or null. A non-string "version" fails at once
    // through TRY.
    auto version = TRY(optional_text(json, "version"));
    if (!version)
        version = TRY(optional_text(json, "name"));
    if (!version)
        return Error("the `version` field was not set on the updater response");
    // All leading "v"s are removed, so "vv1.2.3" is stored as "1.2.3".
    manifest.version_text = std::string(without_leading_v(*version));
    // The failures name the field, never its text: nothing of the answer is
    // quoted in an error.
    auto parsed = parse_version(manifest.version_text);
    // parse_version's own message quotes the text, so it is replaced by one that names only the
    // field.
    if (parsed.is_error())
        return Error("the `version` field of the updater response is not a semantic version");
    manifest.version = parsed.release_value();
    manifest.notes = TRY(optional_text(json, "notes"));
    manifest.pub_date = TRY(optional_text(json, "pub_date"));
    // pub_date may be absent, but when present it must be a full date-time with an offset.
    if (manifest.pub_date && !is_rfc3339_date_time(*manifest.pub_date))
        return Error("the `pub_date` field of the updater response is not an RFC 3339 date-time");

    Json const* source = &json;
    // A "platforms" member that is not an object is ignored, and the top level serves.
    if (auto const platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
        auto const entry = platforms->find(platform_key);
        // Once "platforms" is an object the key must be there; the top-level url is then never
        // used as a fallback.
        if (entry == platforms->end() || !entry->is_object()) {
            return Error(
                fmt::format("None of the fallback platforms `[\"{}\"]` were found in the response `platforms` object",
                    platform_key));
        }
        // `source` points into `json`, which outlives every use of it below.
        source = &*entry;
    }
    auto url = TRY(optional_text(*source, "url"));
    if (!url)
        return Error("the `url` field was not set on the updater response");
    auto signature = TRY(optional_text(*source, "signature"));
    if (!signature)
        return Error("the `signature` field was not set on the updater response");
    manifest.url = std::move(*url);
    manifest.signature = std::move(*signature);
    return manifest;
}

}
