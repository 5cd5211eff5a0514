// The local stream proxy's request reader and checks on arbitrary bytes from a player
// connection, as sent and with the proof of its address put in its `t`. Properties: reading
// never crashes and never takes a head over the limit; a request is let through only with
// the proof of its own `u` and `ua`, and then names an http or https upstream with a host
// and a user agent without control characters; form encoding round-trips.
#include "playback/proxy/ts_proxy_request.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TsProxyRequest request;
    const TsProxyRequest::Read read = TsProxyRequest::read(bytes, request);
    if (read != TsProxyRequest::Read::Complete)
        return 0;
    if (request.target.size() >= TsProxyRequest::kMaxHeadBytes)
        std::abort();

    const QByteArray token = "0123456789abcdef0123456789abcdef";
    const qsizetype question = request.target.indexOf('?');
    const QByteArrayView query = question < 0 ? QByteArrayView() : QByteArrayView(request.target).sliced(question + 1);
    const QByteArray proof = TsProxyCheck::proof(token, TsProxyCheck::queryValue(query, "u").value_or(QByteArray()),
                                                 TsProxyCheck::queryValue(query, "ua").value_or(QByteArray()));
    const bool proven = TsProxyCheck::queryValue(query, "t") == proof;
    if (TsProxyCheck::check(request, token).status == 0 && !proven)
        std::abort();

    // The same request with the proof in front of its fields (the first `t` counts).
    TsProxyRequest signedRequest = request;
    signedRequest.target = request.target.first(question < 0 ? request.target.size() : question) + "?t=" + proof
                           + (query.isEmpty() ? QByteArray() : '&' + query.toByteArray());
    const TsProxyTarget target = TsProxyCheck::check(signedRequest, token);
    if (target.status != 0 && target.status != 400 && target.status != 403 && target.status != 404)
        std::abort();
    if (target.status == 0) {
        const QString scheme = target.upstream.scheme();
        if ((scheme != u"http" && scheme != u"https") || target.upstream.host().isEmpty())
            std::abort();
        for (const char c : target.userAgent) {
            if (static_cast<uchar>(c) < 0x20 || c == 0x7F)
                std::abort();
        }
    }
    if (TsProxyCheck::formDecode(TsProxyCheck::formEncode(request.target)) != request.target)
        std::abort();
    return 0;
}
