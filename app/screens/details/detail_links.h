#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Addresses the detail pages build from TMDB's outside text, on fixed hosts only: a video
// key is used only when it is 1 to 32 of [A-Za-z0-9_-], and goes in through QUrlQuery or as
// one path segment, so no text from outside can change the host, path or query.
namespace DetailLinks {

bool isSafeVideoKey(const QString &key);
// "https://www.youtube.com/watch?v=<key>"; none for an unsafe key.
std::optional<QUrl> trailerWatchUrl(const QString &key);
// "https://i.ytimg.com/vi/<key>/mqdefault.jpg"; none for an unsafe key.
std::optional<QUrl> trailerThumbUrl(const QString &key);

} // namespace DetailLinks
