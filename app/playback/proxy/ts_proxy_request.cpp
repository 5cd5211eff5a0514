/*
 * Parses the head of a local HTTP request and decides which upstream address it may open. `read`
 * takes the received bytes and fills in the target and range once the head is complete; `check`
 * then splits the target, compares the proof in its query and decodes the upstream address. The
 * proof is an HMAC over the encoded address and the user agent, so changing either one invalidates
 * it. `formEncode` and `formDecode` are inverses, which lets values pass through the query
 * unchanged.
 */
#include "playback/proxy/ts_proxy_request.h"

#include "platform/unicode_text.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUtf8StringView>

#include <algorithm>
#include <optional>

namespace {

bool hasControlCharacter(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<uchar>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace

TsProxyRequest::Read TsProxyRequest::read(QByteArrayView received, TsProxyRequest &request)
{
    // The blank line must end within the first kMaxHeadBytes. Until then a shorter input asks for
    // more bytes, while one that reached the limit is refused, which bounds what a caller has to
    // buffer. Bytes after the head are not looked at.
    const qsizetype headEnd = received.first(std::min(received.size(), kMaxHeadBytes)).indexOf("\r\n\r\n");
    if (headEnd < 0)
        return received.size() >= kMaxHeadBytes ? Read::Malformed : Read::Incomplete;
    const QByteArrayView head = received.first(headEnd);

    qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
    // method SP target SP version; the method is not looked at.
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // In "GET /ts?x HTTP/1.1" the spaces are at 3 and 9, giving the five-byte target "/ts?x". A
    // line with one space has both positions equal and fails here, as does an empty target.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1 || hasControlCharacter(requestLine)
        || !requestLine.sliced(lastSpace + 1).startsWith("HTTP/"))
        return Read::Malformed;
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    if (target.contains(' '))
        return Read::Malformed;

    QByteArray range;
    QByteArrayView rest = lineEnd < 0 ? QByteArrayView() : head.sliced(lineEnd + 2);
    while (!rest.isEmpty()) {
        lineEnd = rest.indexOf("\r\n");
        const QByteArrayView line = lineEnd < 0 ? rest : rest.first(lineEnd);
        rest = lineEnd < 0 ? QByteArrayView() : rest.sliced(lineEnd + 2);
        const qsizetype colon = line.indexOf(':');
        // Also refuses a folded continuation line that has no colon.
        if (colon <= 0)
            return Read::Malformed;
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        for (const char c : value) {
            // Tab is allowed inside a value, unlike in the request line; bytes from 0x80 up pass.
            if ((static_cast<uchar>(c) < 0x20 && c != '\t') || c == 0x7F)
                return Read::Malformed;
        }
        // When the header is repeated, the last one counts.
        if (name.compare("range", Qt::CaseInsensitive) == 0)
            range = value.toByteArray();
    }
    // `request` is written only here, so Malformed and Incomplete leave it as the caller passed
    // it.
    request.target = target.toByteArray();
    request.range = range;
    return Read::Complete;
}

TsProxyTarget TsProxyCheck::check(const TsProxyRequest &request, QByteArrayView token)
{
    TsProxyTarget result;
    const qsizetype question = request.target.indexOf('?');
    const QByteArrayView path = QByteArrayView(request.target).first(question < 0 ? request.target.size() : question);
    const QByteArrayView query = question < 0 ? QByteArrayView() : QByteArrayView(request.target).sliced(question + 1);
    // Compared without percent-decoding, so an escaped spelling of the path gets 404.
    if (path != "/ts") {
        result.status = 404;
        return result;
    }
    // The proof is compared before the address is decoded, so an unproven request gets 403 however
    // its address looks. A missing `u` or `ua` counts as empty in the proof.
    const std::optional<QByteArray> t = queryValue(query, "t");
    const std::optional<QByteArray> u = queryValue(query, "u");
    const QByteArray userAgent = queryValue(query, "ua").value_or(QByteArray());
    // An address the program did not wrap, or a token guessed at, opens nothing.
    if (!t || !tokensEqual(*t, proof(token, u.value_or(QByteArray()), userAgent))) {
        result.status = 403;
        return result;
    }
    // Set ahead of the checks so that each early return below reports 400; 0 replaces it once they
    // have all passed.
    result.status = 400;
    if (!u)
        return result;
    // The proof covers `u` in this Base64url form, not the decoded address. Without the abort
    // flag, invalid characters would be skipped instead of refused.
    const auto decoded = QByteArray::fromBase64Encoding(
        *u, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || !QUtf8StringView(decoded.decoded).isValidUtf8())
        return result;
    // StrictMode makes a malformed address invalid rather than having QUrl repair it.
    const QUrl upstream = QUrl::fromEncoded(decoded.decoded, QUrl::StrictMode);
    const QString scheme = upstream.scheme().toLower();
    // Only the network: a file:, data: or qrc: upstream would read local data for the caller.
    if (!upstream.isValid() || (scheme != u"http" && scheme != u"https") || upstream.host().isEmpty())
        return result;
    // A control character would let the value end the header and add others upstream.
    if (hasControlCharacter(userAgent))
        return result;
    result.status = 0;
    result.upstream = upstream;
    result.userAgent = userAgent;
    result.range = request.range;
    return result;
}

QByteArray TsProxyCheck::proof(QByteArrayView token, QByteArrayView upstream, QByteArrayView userAgent)
{
    // The upstream's length first, so that no split of the two values gives the same text.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, token.toByteArray());
    // Upstream "ab" with agent "c" gives "2:abc", while "a" with "bc" gives "1:abc".
    mac.addData(QByteArray::number(upstream.size()) + ':');
    mac.addData(upstream.data(), upstream.size());
    mac.addData(userAgent.data(), userAgent.size());
    // Half of the 32-byte digest, as 32 lowercase hex digits; `tokensEqual` compares bytes, so
    // uppercase digits do not match.
    return mac.result().first(16).toHex();
}

// Answers the first pair with this name, decoding the name before comparing. A name without "="
// gives an empty value, which differs from nullopt for an absent one.
std::optional<QByteArray> TsProxyCheck::queryValue(QByteArrayView query, QByteArrayView key)
{
    while (!query.isEmpty()) {
        const qsizetype amp = query.indexOf('&');
        const QByteArrayView pair = amp < 0 ? query : query.first(amp);
        query = amp < 0 ? QByteArrayView() : query.sliced(amp + 1);
        const qsizetype eq = pair.indexOf('=');
        const QByteArrayView name = eq < 0 ? pair : pair.first(eq);
        if (formDecode(name) == key)
            return formDecode(eq < 0 ? QByteArrayView() : pair.sliced(eq + 1));
    }
    return std::nullopt;
}

QByteArray TsProxyCheck::formDecode(QByteArrayView encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            // "%41" becomes 4 * 16 + 1 = 65, "A". An escape that is cut short or has a non-hex
            // digit is kept as literal text, starting with its percent sign.
            out.append(' ');
        } else if (c == '%' && i + 2 < encoded.size() && UnicodeText::hexDigitValue(encoded[i + 1]) >= 0
                   && UnicodeText::hexDigitValue(encoded[i + 2]) >= 0) {
            out.append(char(UnicodeText::hexDigitValue(encoded[i + 1]) * 16 + UnicodeText::hexDigitValue(encoded[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray TsProxyCheck::formEncode(QByteArrayView bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // The unsigned copy keeps both table indexes within 0 to 15 for bytes from 0x80 up. A
        // literal "+" becomes "%2B", so it is not read back as a space.
        const auto u = static_cast<uchar>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~') {
            out.append(c);
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%').append(kHex[u >> 4]).append(kHex[u & 0x0F]);
        }
    }
    return out;
}

bool TsProxyCheck::tokensEqual(QByteArrayView a, QByteArrayView b)
{
    // Every byte is looked at whatever the first difference, so the time taken tells
    // nothing about how much of a guess was right.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of each pair; it stays 0 only when the two are equal throughout.
    uchar difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<uchar>(a[i] ^ b[i]);
    return difference == 0;
}
