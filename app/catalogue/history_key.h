#pragma once

#include "storage/item_key.h"

#include <QString>
#include <QStringView>
#include <optional>

class QCborMap;

class QCborMap;

class Box;
class BoxStore;
class M3UChannel;

// The item keys of models/item_key.h, and the work on stored records that depends on the
// boxes and the settings: moving legacy keys and rebuilding stored Xtream URLs.
class HistoryKey {
public:
    using XtreamUrl = ItemKey::XtreamUrl;
    static std::optional<XtreamUrl> parseXtreamUrl(QStringView url) noexcept { return ItemKey::parseXtreamUrl(url); }
    static std::optional<QString> xtreamKey(QStringView url) { return ItemKey::xtreamKey(url); }
    static QString forUrl(const QString &url) { return ItemKey::forUrl(url); }
    static QString of(const QString &profileId, const QString &url) { return ItemKey::of(profileId, url); }
    static std::optional<QString> migrateLegacyKey(const QString &storedKey) { return ItemKey::migrateLegacyKey(storedKey); }

    // Moves every legacy key of `history`, `history_meta`, `history_ts`, `durations` and
    // `favorites` (which must be open) and the matching `sync_meta` bookkeeping (when open)
    // to the current form. Where one title has several records, the record with the latest
    // `history_ts` time wins in every box, the current record on a tie. Synchronous: the
    // boxes reflect the change at once and their disk writes follow. Failures are logged.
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
    // otherwise. `credentialsIn` reads the account from the settings box.
    static XtreamCredentials credentialsIn(const Box &settings);
    static QString freshenUrl(const QString &url, const XtreamCredentials &credentials);

    // The item with a freshened URL, or the same item.
    static M3UChannel freshenChannel(const M3UChannel &item, const XtreamCredentials &credentials);

    // An item as `history_meta`, `favorites` and `last_live_channel` keep it: its JSON map
    // with an Xtream Codes URL in its credential-free item-key form ("xt|host|kind|id"; the
    // file extension, which the server needs, beside it under "urlExt"), so a stored or
    // synchronised record never holds the account's password. Other URLs stay as they are.
    static QCborMap storedItem(const M3UChannel &item);
    // A stored item read back with its URL rebuilt for the current account (the item-key form
    // and a full legacy URL alike); none for a map that is not an item.
    static std::optional<M3UChannel> readStoredItem(const QCborMap &map, const XtreamCredentials &credentials);
    // The item-key form of an Xtream Codes URL ("xt|host|kind|id") rebuilt with the current
    // account and `extension`; the text unchanged when it is not that form or no account is
    // set (nothing to rebuild it with).
    static QString urlFromItemKey(const QString &itemKey, const XtreamCredentials &credentials,
                                  const QString &extension = {});
};
