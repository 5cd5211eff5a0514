#pragma once

#include <QString>
#include <QStringView>
#include <optional>

class BoxStore;
class M3UChannel;

// The item key: the identity of a stream across playlist refreshes and credential changes.
// Xtream Codes stream URLs carry the account's user name and password in their path, so
// such a URL becomes "xt|<host>|<kind>|<id>"; any other URL is its own key. Every
// per-user record (history, resume positions, favourites, sync bookkeeping) is keyed by
// it, scoped per profile by `of`.
class HistoryKey {
public:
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
    static std::optional<XtreamUrl> parseXtreamUrl(QStringView url) noexcept;

    // "xt|" + host in lower case + "|" + kind + "|" + id for an Xtream Codes stream URL;
    // nothing for any other URL.
    static std::optional<QString> xtreamKey(QStringView url);

    // The item key of a stream URL. Items keep theirs (M3UChannel::key), so this is for
    // URLs that come from elsewhere (stored records, launch links).
    static QString forUrl(const QString &url);

    // The profile-scoped key: profile id + "_" + the item key of the URL. Callers pass
    // "default" when no profile is active.
    static QString of(const QString &profileId, const QString &url);

    // The current form of a legacy profile-scoped key (profile id + "_" + raw Xtream URL),
    // or nothing when the key needs no change (already current, not an Xtream URL, or no
    // profile part). Safe to apply any number of times.
    static std::optional<QString> migrateLegacyKey(const QString &storedKey);

    // Moves every legacy key of `history`, `history_meta`, `history_ts`, `durations` and
    // `favorites` (which must be open) and the matching `sync_meta` bookkeeping (when open)
    // to the current form. Where one title has several records, the record with the latest
    // `history_ts` time wins in every box, the current record on a tie. Synchronous: the
    // boxes reflect the change at once and their disk writes follow. Failures are logged.
    static void migrateBoxes();
    static void migrateBoxes(BoxStore &store);

    // The account a stored Xtream Codes URL is rebuilt with (the settings `xtream_server`,
    // `xtream_username`, `xtream_password`).
    struct XtreamCredentials {
        QString server;
        QString username;
        QString password;
    };

    // A stored Xtream Codes URL rebuilt with the current account when it points at the same
    // host, so history and resume play after a password or port change; the URL as it is
    // otherwise. The first form reads the settings box at most every 2 s.
    static QString freshenUrl(const QString &url);
    static QString freshenUrl(const QString &url, const XtreamCredentials &credentials);

    // The item with a freshened URL, or the same item.
    static M3UChannel freshenChannel(const M3UChannel &item);
    static M3UChannel freshenChannel(const M3UChannel &item, const XtreamCredentials &credentials);
};
