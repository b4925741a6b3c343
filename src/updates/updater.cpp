/*
 * Builds an updater from its options and runs its two network steps: check asks the configured
 * endpoints in turn for a release manifest, and download fetches and verifies the package of a
 * release that check returned. create validates the options and fills in the comparator and
 * executable defaults, so the other two methods can use them without testing for them. Nothing is
 * shared between calls but the options and the parsed running version, which are read-only after
 * construction.
 */
#include "updates/updater.h"

#include "updates/endpoint.h"
#include "updates/http_get.h"
#include "updates/install.h"
#include "updates/verify_package.h"

#include <fmt/format.h>

namespace tarvo::updates {

Updater::Updater(UpdaterOptions options, Version current)
    : m_options(std::move(options))
    , m_current(std::move(current))
{
}

Result<Updater> Updater::create(UpdaterOptions options)
{
    // Every endpoint must be https before anything else is checked. With an empty list this loop
    // does nothing, and the next test reports it.
    for (auto const& endpoint : options.endpoints) {
        if (endpoint.scheme() != "https")
            return Error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    if (options.endpoints.empty())
        return Error("No updater endpoint is configured.");
    // TRY returns the parse error as the result of create, so an unparsable running version yields
    // no updater.
    auto current = TRY(parse_version(options.current_version));
    // With no comparator given, version_differs is used, so check can call the comparator without
    // testing it.
    if (!options.comparator)
        options.comparator = version_differs;
    // check dereferences executable with *, which relies on this default always having been filled
    // here.
    if (!options.executable)
        options.executable = TRY(running_executable());
    return Updater(std::move(options), std::move(current));
}

Result<std::optional<Release>, UpdateFailure> Updater::check() const
{
    // create refuses an empty endpoint list, so the loop runs at least once. Every path that moves
    // on to the next endpoint sets this first, so the dereference after the loop holds a value.
    std::optional<UpdateFailure> last_failure;
    for (auto const& endpoint : m_options.endpoints) {
        auto const address = fill_placeholders(endpoint, m_current.to_string(), TARGET, ARCH);
        if (address.is_error()) {
            last_failure = address.error();
            continue;
        }
        auto answer = http_get(address.value().href(), "application/json", m_options.limits.check);
        if (answer.is_error()) {
            last_failure = answer.release_error();
            continue;
        }
        auto const status = answer.value().status;
        // A 204 answers "no update" at once, without asking the remaining endpoints.
        if (status == 204)
            return std::optional<Release>();
        // Any other status outside 200–299 moves on to the next endpoint. For example, a 503 from
        // the first endpoint leads to the second endpoint being tried.
        if (status < 200 || status > 299) {
            last_failure = Error("Could not fetch a valid release JSON from the remote");
            continue;
        }
        // Unlike a transport or status failure, a manifest that cannot be read ends the whole
        // check here through TRY, without trying later endpoints.
        auto manifest = TRY(read_manifest(answer.value().text(), PLATFORM_KEY));
        // The comparator, called as (current, release), decides whether the offered version counts
        // as an update. When it says no, the answer is "no release".
        if (!m_options.comparator(m_current, manifest.version))
            return std::optional<Release>();
        return std::optional<Release>(Release { std::move(manifest), *m_options.executable });
    }
    return std::move(*last_failure);
}

Result<std::vector<std::uint8_t>, UpdateFailure> Updater::download(Release const& release) const
{
    // Transport failures return through TRY. A reply with a status outside 200–299 is turned into
    // an error that carries its status text.
    auto answer = TRY(http_get(release.manifest.url, "application/octet-stream", m_options.limits.download));
    if (answer.status < 200 || answer.status > 299)
        return Error(fmt::format("Download request failed with status: {}", status_text(answer.status)));
    auto package = std::move(answer.body);
    // The body is returned only after the signature check against the configured key passes. The
    // announced version given to the check is the manifest's version text.
    TRY(verify_package(package, release.manifest.signature, m_options.public_key, m_options.require_signed_version,
        release.version()));
    return package;
}

}
