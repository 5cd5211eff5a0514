// The local stream proxy's request reader and checks on arbitrary bytes from a player
// connection. Properties: reading never crashes and never takes a head over the limit; a
// request the checks let through names an http or https upstream with a host and a user
// agent without control characters; form encoding round-trips.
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

    const TsProxyTarget target = TsProxyCheck::check(request, "0123456789abcdef0123456789abcdef");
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
