#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <optional>

// One request of the local stream proxy: the head of an HTTP/1.1 request as the player
// sent it, and what it asks the proxy to fetch.
struct TsProxyRequest {
    // The request line and headers together may take at most this many bytes.
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;

    enum class Read {
        Incomplete, // the head has not ended yet: wait for more bytes
        Complete,   // the head was read into the request
        Malformed,  // not an HTTP request head, or longer than kMaxHeadBytes
    };

    QByteArray target; // the request target as sent (path and query)
    QByteArray range;  // the "Range" header's value, empty when absent

    // Reads the head from the bytes received so far on a connection.
    static Read read(QByteArrayView received, TsProxyRequest &request);
};

// What the proxy does with a request: answer `status` at once (404, 403, 400) or, when it
// is 0, fetch `upstream` and pass it on.
struct TsProxyTarget {
    int status = 0;
    QUrl upstream;
    QByteArray userAgent; // empty: the client's default
    QByteArray range;     // forwarded upstream when not empty
};

namespace TsProxyCheck {

// The proof that the program itself wrapped an address: the first 16 bytes of
// HMAC-SHA256 under the per-run access token over the `u` value (the base64url text, as
// decoded from the query) and the `ua` value, as 32 lower-case hexadecimal characters. It
// goes in `t`; the token itself never leaves the process, so the proof of one address
// opens no other.
QByteArray proof(QByteArrayView token, QByteArrayView upstream, QByteArrayView userAgent);

// The checks, in this order: path "/ts" (else 404), `t` equal to the proof of `u` and `ua`
// under the access token (else 403; compared in constant time), `u` present, valid
// base64url of UTF-8 text naming an http or https URL (else 400), `ua` free of control
// characters (else 400).
TsProxyTarget check(const TsProxyRequest &request, QByteArrayView token);

// The first value of `key` in a query string (without "?"), form-decoded; nullopt when absent.
std::optional<QByteArray> queryValue(QByteArrayView query, QByteArrayView key);

// Decodes one form-encoded query component: "+" is a space, %XX a byte.
QByteArray formDecode(QByteArrayView encoded);

// Encodes for a query value: letters, digits and "-_.~" stay, a space becomes "+",
// everything else is percent-encoded.
QByteArray formEncode(QByteArrayView bytes);

bool tokensEqual(QByteArrayView a, QByteArrayView b);

} // namespace TsProxyCheck
