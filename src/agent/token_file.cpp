/*
 * Reads, writes and removes the device-token file in a given folder; a read yields a token only
 * for valid UTF-8 that, once trimmed, is non-empty and free of control characters.
 */
#include "agent/token_file.h"

#include "agent/api/token_text.h"
#include "agent/small_file.h"
#include "base/utf8.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarvo::agent {

std::optional<std::string> read_device_token(std::filesystem::path const& folder)
{
    auto const text = read_small_file(folder / TOKEN_FILE);
    if (!text || !utf8::is_valid(*text))
        return std::nullopt;
    auto const token = utf8::trim(*text);
    // A line break or other control character inside would reach the header
    // line that carries the token.
    if (token.empty() || api::holds_control_character(token))
        return std::nullopt;
    return std::string(token);
}

Result<void> write_device_token(std::filesystem::path const& folder, std::string_view token)
{
    return write_owner_only(folder / TOKEN_FILE, token, ExistingFile::MakeOwnerOnly);
}

Result<void> remove_device_token(std::filesystem::path const& folder)
{
    // errno is read right after unlink fails; ENOENT counts as success, so a second removal also
    // succeeds.
    if (::unlink((folder / TOKEN_FILE).c_str()) != 0 && errno != ENOENT)
        return Error(std::strerror(errno));
    return ok();
}

}
