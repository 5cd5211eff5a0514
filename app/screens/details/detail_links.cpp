/*
 * Turns a trailer's video key into its watch address and its thumbnail address. Both builders
 * check the key's shape first and give nullopt when it fails, so a caller must test the result
 * before using it.
 */
#include "screens/details/detail_links.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace DetailLinks {

bool isSafeVideoKey(const QString &key)
{
    // Static, so the pattern is built on the first call and reused by later ones.
    static const QRegularExpression videoKeyShape(u"^[A-Za-z0-9_-]{1,32}$"_s);
    return videoKeyShape.match(key).hasMatch();
}

std::optional<QUrl> trailerWatchUrl(const QString &key)
{
    if (!isSafeVideoKey(key))
        return std::nullopt;
    QUrl url(u"https://www.youtube.com/watch"_s);
    QUrlQuery query;
    query.addQueryItem(u"v"_s, key);
    url.setQuery(query);
    return url;
}

std::optional<QUrl> trailerThumbUrl(const QString &key)
{
    if (!isSafeVideoKey(key))
        return std::nullopt;
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(u"i.ytimg.com"_s);
    url.setPath(u"/vi/"_s + key + u"/mqdefault.jpg"_s);
    return url;
}

} // namespace DetailLinks
