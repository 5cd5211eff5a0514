#include "catalogue/launch/launch_link.h"

#include "platform/net/url_encoding.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace LaunchLink {

namespace {

// The text whose UTF-8 bytes the value's percent-encoding spells: the exact reverse of the
// encoding links are built with. (QUrl's own decoding reads some characters, such as
// noncharacters, as U+FFFD when they come percent-encoded, so a link built from a value
// would not read back as that value.)
std::optional<QString> parameter(const QUrlQuery &query, const QString &name)
{
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return QUrl::fromPercentEncoding(query.queryItemValue(name, QUrl::FullyEncoded).toLatin1());
}

QString component(const QString &text)
{
    return urlEncode(text, UrlEncoding::QueryComponent);
}

} // namespace

std::optional<Link> parse(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxLength)
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"tivalo"_s || !url.userInfo().isEmpty() || url.port() != -1
        || url.hasFragment())
        return std::nullopt;
    const QString path = url.path();
    if (!path.isEmpty() && path != u"/"_s)
        return std::nullopt;
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    Link link;
    const QString host = url.host();
    if (host == u"play"_s) {
        link.kind = Kind::play;
        link.key = parameter(query, u"key"_s);
    } else if (host == u"detail"_s) {
        link.kind = Kind::detail;
        link.stype = parameter(query, u"stype"_s);
        link.url = parameter(query, u"url"_s);
        link.sid = parameter(query, u"sid"_s);
        link.name = parameter(query, u"name"_s);
    } else if (host == u"search"_s) {
        link.kind = Kind::search;
        link.q = parameter(query, u"q"_s);
    } else {
        return std::nullopt;
    }
    return link;
}

QString playLink(const QString &historyKey)
{
    return u"tivalo://play?key="_s + component(historyKey);
}

QString movieDetailLink(const QString &streamUrl)
{
    return u"tivalo://detail?stype=movie&url="_s + component(streamUrl);
}

QString seriesDetailLink(const QString &seriesId, const QString &name)
{
    return u"tivalo://detail?stype=series&sid="_s + component(seriesId) + u"&name="_s + component(name);
}

} // namespace LaunchLink
