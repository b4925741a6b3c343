/*
 * Checks that transfer_reason turns each libcurl error code it names into a plain-English sentence
 * for the user, and that any other code, even a value libcurl does not define, falls back to one
 * general sentence.
 */
#include "updates/transfer_reason.h"

#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    TEST(TransferReason, EachFailureOfTheHttpLibraryHasPlainWords)
    {
        // Each case pairs a libcurl code with the exact sentence expected; string_view suffices
        // since each one points at a literal.
        struct Case {
            CURLcode code;
            std::string_view reason;
        };
        // Several codes share a sentence: both certificate failures read as untrusted, and send,
        // receive and partial-file errors all read as a broken-off connection.
        Case const cases[] = {
            { CURLE_COULDNT_CONNECT, "The update server refused the connection or couldn't be reached." },
            { CURLE_COULDNT_RESOLVE_HOST, "The update server's name couldn't be found. This computer may be offline." },
            { CURLE_COULDNT_RESOLVE_PROXY, "The proxy server's name couldn't be found." },
            { CURLE_PROXY, "The connection through the proxy server couldn't be made." },
            { CURLE_OPERATION_TIMEDOUT, "The update server took too long to answer." },
            { CURLE_PEER_FAILED_VERIFICATION, "The update server's certificate isn't trusted." },
            { CURLE_SSL_ISSUER_ERROR, "The update server's certificate isn't trusted." },
            { CURLE_SSL_CACERT_BADFILE, "This computer's list of trusted certificates couldn't be read." },
            { CURLE_SSL_CONNECT_ERROR, "A secure connection to the update server couldn't be made." },
            { CURLE_SEND_ERROR, "The connection to the update server broke off." },
            { CURLE_RECV_ERROR, "The connection to the update server broke off." },
            { CURLE_PARTIAL_FILE, "The connection to the update server broke off." },
            { CURLE_GOT_NOTHING, "The update server closed the connection without an answer." },
            { CURLE_WEIRD_SERVER_REPLY, "The update server's answer couldn't be understood." },
            { CURLE_TOO_MANY_REDIRECTS, "The update server redirected the request too many times." },
            { CURLE_UNSUPPORTED_PROTOCOL, "The update server gave an address without a secure connection." },
            { CURLE_URL_MALFORMAT, "The update server gave an address that isn't valid." },
            // Anything else that the library may say.
            { CURLE_LOGIN_DENIED, "The connection to the update server failed." },
            { CURLE_UNRECOVERABLE_POLL, "The connection to the update server failed." },
            { static_cast<CURLcode>(9999), "The connection to the update server failed." },
        };
        // Streaming c.code names the failing case by its numeric code when a sentence does not
        // match.
        for (auto const& c : cases)
            EXPECT_EQ(transfer_reason(c.code), c.reason) << c.code;
    }

}
}
