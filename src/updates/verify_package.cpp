/*
 * Decodes the key, then the signature, then checks the signature over the package bytes, and last,
 * only if required, the version named in the trusted comment. The first step that fails gives the
 * error.
 */
#include "updates/verify_package.h"

#include "updates/minisign.h"
#include "updates/signed_version.h"

namespace tarvo::updates {

Result<void> verify_package(std::span<std::uint8_t const> package, std::string const& signature_text,
    std::string const& public_key_text, bool require_signed_version, std::string const& announced)
{
    auto const key = TRY(minisign::PublicKey::decode(public_key_text));
    auto const signature = TRY(minisign::Signature::decode(signature_text));
    TRY(minisign::verify(key, signature, package));
    if (require_signed_version)
        TRY(check_signed_version(signature.trusted_comment, announced));
    return ok();
}

}
