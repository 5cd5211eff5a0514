#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The item key: the identity of a stream across playlist refreshes and credential changes.
// Xtream Codes stream URLs carry the account's user name and password in their path, so
// such a URL becomes "xt|<host>|<kind>|<id>"; any other URL is its own key. Every
// per-user record (history, resume positions, favourites, sync bookkeeping) is keyed by
// it, scoped per profile by `of`.
namespace ItemKey {

// The parts of an Xtream Codes stream URL
// (http[s]://host[:port]/<live|movie|series>/<user>/<password>/<id>[.ext][?query|#fragment]).
struct XtreamUrl {
    QStringView host;      // as written, not lower-cased
    QStringView kind;      // "live", "movie" or "series"
    QStringView id;        // decimal digits
    QStringView extension; // without the dot; empty when there is none
};

// Splits an Xtream Codes stream URL; nothing for any other text. The whole URL must
// have the form above: scheme and kind in lower case, no user information before the
// host, an optional numeric port, exactly two segments before a numeric id, an optional
// extension of ASCII letters and digits, and a query or fragment without line breaks.
std::optional<XtreamUrl> parseXtreamUrl(QStringView url) noexcept;

// "xt|" + host in lower case + "|" + kind + "|" + id for an Xtream Codes stream URL;
// nothing for any other URL.
std::optional<QString> xtreamKey(QStringView url);

// The item key of a stream URL. Items keep theirs (M3UChannel::key), so this is for
// URLs that come from elsewhere (stored records, launch links).
QString forUrl(const QString &url);

// The profile-scoped key: profile id + "_" + the item key of the URL. Callers pass
// "default" when no profile is active.
QString of(const QString &profileId, const QString &url);

// The current form of a legacy profile-scoped key (profile id + "_" + raw Xtream URL),
// or nothing when the key needs no change (already current, not an Xtream URL, or no
// profile part). Safe to apply any number of times.
std::optional<QString> migrateLegacyKey(const QString &storedKey);

} // namespace ItemKey
