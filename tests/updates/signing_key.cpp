/*
 * Makes minisign keys and signatures for the update tests by running the minisign tool inside the
 * key's temporary folder, and hands the resulting files back as Base64.
 */
#include "updates/signing_key.h"

#include "support/run_program.h"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace tarvo::testing {

// Uses libsodium's original alphabet with padding; sodium_base64_encoded_len counts the
// terminating NUL, which is dropped after encoding.
std::string base64(std::string_view bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

SigningKey::SigningKey()
{
    auto const pub = (m_folder / "key.pub").string();
    auto const sec = (m_folder / "key.sec").string();
    // -W makes the secret key without a password, so later signing needs no prompt.
    if (!run_program({ "minisign", "-G", "-W", "-p", pub, "-s", sec }))
        throw std::runtime_error("minisign could not make a key");
    m_public_key = base64(read_file(pub));
}

SigningKey::SigningKey(std::filesystem::path const& folder)
{
    std::filesystem::copy_file(folder / "update-key.pub", m_folder / "key.pub");
    std::filesystem::copy_file(folder / "update-key.sec", m_folder / "key.sec");
    m_public_key = base64(read_file(m_folder / "key.pub"));
}

// Each call overwrites the folder's "data" and "data.minisig"; `legacy` adds -l, which asks
// minisign for a legacy rather than prehashed signature.
std::string SigningKey::sign(std::string_view data, std::string const& trusted_comment, bool legacy) const
{
    auto const file = m_folder.write("data", data).string();
    auto const signature = (m_folder / "data.minisig").string();
    std::vector<std::string> arguments { "minisign", "-S", "-s", (m_folder / "key.sec").string(), "-m", file, "-x",
        signature, "-t", trusted_comment };
    if (legacy)
        arguments.emplace_back("-l");
    if (!run_program(arguments))
        throw std::runtime_error("minisign could not sign");
    return base64(read_file(signature));
}

}
