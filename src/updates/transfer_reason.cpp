/*
 * Maps a libcurl error code to a sentence for the person who asked for the check. transfer_reason
 * scans REASONS in order and returns the first entry with that code, or FALLBACK when none
 * matches. Related codes share one text through the named constants, so every certificate failure
 * reads the same.
 */
#include "updates/transfer_reason.h"

namespace tarvo::updates {

namespace {

    constexpr std::string_view FALLBACK = "The connection to the update server failed.";

    // Pairs one code with its sentence. The texts are views of string literals, so the view
    // transfer_reason returns stays valid for the whole run of the program.
    struct Reason {
        CURLcode code;
        std::string_view text;
    };

    constexpr std::string_view UNKNOWN_NAME
        = "The update server's name couldn't be found. This computer may be offline.";
    constexpr std::string_view NOT_TRUSTED = "The update server's certificate isn't trusted.";
    constexpr std::string_view NO_SECURE_CONNECTION = "A secure connection to the update server couldn't be made.";
    constexpr std::string_view BROKE_OFF = "The connection to the update server broke off.";
    constexpr std::string_view NOT_UNDERSTOOD = "The update server's answer couldn't be understood.";

    // Each code appears once; a code listed twice would only ever answer with its first text,
    // since the scan stops at the first match.
    constexpr Reason REASONS[] = {
        { CURLE_COULDNT_RESOLVE_HOST, UNKNOWN_NAME },
        { CURLE_COULDNT_RESOLVE_PROXY, "The proxy server's name couldn't be found." },
        { CURLE_PROXY, "The connection through the proxy server couldn't be made." },
        { CURLE_COULDNT_CONNECT, "The update server refused the connection or couldn't be reached." },
        { CURLE_OPERATION_TIMEDOUT, "The update server took too long to answer." },
        { CURLE_PEER_FAILED_VERIFICATION, NOT_TRUSTED },
        { CURLE_SSL_ISSUER_ERROR, NOT_TRUSTED },
        { CURLE_SSL_INVALIDCERTSTATUS, NOT_TRUSTED },
        { CURLE_SSL_PINNEDPUBKEYNOTMATCH, NOT_TRUSTED },
        { CURLE_SSL_CACERT_BADFILE, "This computer's list of trusted certificates couldn't be read." },
        { CURLE_SSL_CRL_BADFILE, "This computer's list of revoked certificates couldn't be read." },
        { CURLE_SSL_CONNECT_ERROR, NO_SECURE_CONNECTION },
        { CURLE_SSL_CIPHER, NO_SECURE_CONNECTION },
        { CURLE_SSL_CLIENTCERT, NO_SECURE_CONNECTION },
        { CURLE_SEND_ERROR, BROKE_OFF },
        { CURLE_RECV_ERROR, BROKE_OFF },
        { CURLE_PARTIAL_FILE, BROKE_OFF },
        { CURLE_HTTP2, BROKE_OFF },
        { CURLE_HTTP2_STREAM, BROKE_OFF },
        { CURLE_HTTP3, BROKE_OFF },
        { CURLE_GOT_NOTHING, "The update server closed the connection without an answer." },
        { CURLE_WEIRD_SERVER_REPLY, NOT_UNDERSTOOD },
        { CURLE_BAD_CONTENT_ENCODING, NOT_UNDERSTOOD },
        { CURLE_TOO_MANY_REDIRECTS, "The update server redirected the request too many times." },
        // Redirects and package addresses may only lead to https.
        { CURLE_UNSUPPORTED_PROTOCOL, "The update server gave an address without a secure connection." },
        { CURLE_URL_MALFORMAT, "The update server gave an address that isn't valid." },
        { CURLE_OUT_OF_MEMORY, "This computer ran out of memory." },
    };

}

std::string_view transfer_reason(CURLcode code)
{
    for (auto const& reason : REASONS) {
        if (reason.code == code)
            return reason.text;
    }
    // Any code not listed, CURLE_OK included, gets this general sentence.
    return FALLBACK;
}

}
