/*
 * Ties a signature to one release by comparing the version named in its trusted comment with the
 * version the manifest announced. check_signed_version takes the first tab-separated field that
 * starts with "version:" and strips spaces and leading "v"s from it. It strips leading "v"s from
 * the announced text, parses both, and requires them to be equal, build metadata included.
 */
#include "updates/signed_version.h"

#include "updates/semver.h"

#include <fmt/format.h>
#include <optional>

namespace tarvo::updates {

namespace {

    constexpr char NO_VERSION[]
        = "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
          "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.";

    std::optional<std::string_view> version_field(std::string_view comment)
    {
        constexpr std::string_view PREFIX = "version:";
        // For "file:app.tar.gz\tversion: v1.2.3" the second field matches and " v1.2.3" comes
        // back. Only the first matching field counts.
        while (true) {
            size_t const tab = comment.find('\t');
            auto const field = comment.substr(0, tab);
            if (field.starts_with(PREFIX))
                return field.substr(PREFIX.size());
            if (tab == std::string_view::npos)
                return std::nullopt;
            comment.remove_prefix(tab + 1);
        }
    }

    std::string_view trim_spaces(std::string_view text)
    {
        // Only spaces are stripped; tabs never reach here because they separate fields.
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        return text;
    }

}

std::string_view without_leading_v(std::string_view text)
{
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return text;
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced)
{
    auto const field = version_field(trusted_comment);
    if (!field)
        return Error(NO_VERSION);
    // Spaces are trimmed before the "v"s are removed, so " v1.2.3" becomes "1.2.3".
    auto const signed_text = without_leading_v(trim_spaces(*field));
    auto const announced_text = without_leading_v(announced);
    // A version that does not parse fails here with parse_version's message, which quotes it.
    auto const signed_version = TRY(parse_version(signed_text));
    auto const announced_version = TRY(parse_version(announced_text));
    if (!(signed_version == announced_version)) {
        return Error(fmt::format("The update was signed for version {} but the update endpoint announced version "
                                 "{}. The endpoint response may have been tampered with to force installing a "
                                 "different release.",
            signed_text, announced_text));
    }
    return ok();
}

}
