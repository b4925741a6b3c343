#include "config/source_files.h"

#include <fstream>
#include <sodium.h>
#include <sstream>
#include <stdexcept>

namespace tarvo::config::test_files {

std::filesystem::path source_path(std::string const& relative)
{
    return std::filesystem::path(TARVO_SOURCE_DIR) / relative;
}

std::string read_source(std::string const& relative)
{
    std::ifstream file(source_path(relative), std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + relative);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The form in which a content security policy names a script.
std::string sha256_source_form(std::string const& bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

}
