#pragma once

#include <QString>
#include <optional>

// The links a TV launcher starts the application with, and the ones the home channel hands
// out: "tivalo://play?key=<history key>", "tivalo://detail?stype=movie&url=<stream URL>",
// "tivalo://detail?stype=series&sid=<series id>&name=<series name>" and
// "tivalo://search?q=<query>". Values are URI components (RFC 3986 unreserved characters
// kept, UTF-8 bytes of everything else percent-encoded).
//
// A link comes from outside the application, so it is read strictly: the scheme "tivalo",
// one of the three hosts, no user, password, port or fragment, an empty path, at most
// kMaxLength characters. Anything else is no link at all.
namespace LaunchLink {

inline constexpr qsizetype kMaxLength = 8192;

enum class Kind { play, detail, search };

struct Link {
    Kind kind = Kind::play;
    // play: the profile-scoped history key; absent when the link has none.
    std::optional<QString> key;
    // detail: "movie" or "series" (any other text opens nothing); url for a movie, sid and
    // name for a series.
    std::optional<QString> stype;
    std::optional<QString> url;
    std::optional<QString> sid;
    std::optional<QString> name;
    // search: the query.
    std::optional<QString> q;

    bool operator==(const Link &) const = default;
};

std::optional<Link> parse(const QString &text);

QString playLink(const QString &historyKey);
QString movieDetailLink(const QString &streamUrl);
// An empty `seriesId` stays in the link as "sid=" with no value.
QString seriesDetailLink(const QString &seriesId, const QString &name);

} // namespace LaunchLink
