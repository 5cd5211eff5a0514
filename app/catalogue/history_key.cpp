#include "catalogue/history_key.h"

#include "catalogue/channel.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/url_encoding.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QHash>
#include <QUrl>
#include <array>
#include <memory>
#include <stdexcept>


using namespace Qt::StringLiterals;

namespace {

// The per-user boxes keyed by profile-scoped item keys, in the order they are migrated.
constexpr std::array<QLatin1StringView, 5> kKeyedBoxes{Storage::Boxes::history.name, Storage::Boxes::historyMeta.name,
                                                       Storage::Boxes::historyTs.name, Storage::Boxes::durations.name,
                                                       Storage::Boxes::favorites.name};

const auto kMigrationFailure = u"HistoryKey: anahtar taşıma hatası: "_s;

void startWrite(QCoro::Task<void> write)
{
    startDetached(std::move(write), kMigrationFailure);
}

// A `history_ts` value as whole milliseconds; 0 when absent or not a number.
qint64 watchTime(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

bool isPresent(const QCborValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The legacy keys of one box grouped by the current key they move to, in key order.
using LegacyGroups = QList<std::pair<QString, QStringList>>;

LegacyGroups legacyGroups(const Box &box)
{
    LegacyGroups groups;
    QHash<QString, qsizetype> groupOf;
    for (const QString &key : box.keys()) {
        std::optional<QString> current = HistoryKey::migrateLegacyKey(key);
        if (!current)
            continue;
        auto found = groupOf.constFind(*current);
        if (found == groupOf.constEnd()) {
            groupOf.insert(*current, groups.size());
            groups.append({*std::move(current), QStringList{key}});
        } else {
            groups[*found].second.append(key);
        }
    }
    return groups;
}

// Moves the legacy keys of one box; `times` holds the `history_ts` time of every key
// involved as it was before any box changed. Returns how many records were moved.
int migrateBox(Box &box, const LegacyGroups &groups, const QHash<QString, qint64> &times)
{
    int moved = 0;
    BoxEntries winners;
    QStringList legacy;
    for (const auto &[currentKey, legacyKeys] : groups) {
        // The winner is the record with the latest time; the current record wins a tie,
        // and of legacy records with equal times the first one.
        std::optional<QString> winner;
        qint64 bestTime = 0;
        if (box.contains(currentKey)) {
            winner = currentKey;
            bestTime = times.value(currentKey);
        }
        for (const QString &legacyKey : legacyKeys) {
            if (!isPresent(box.get(legacyKey)))
                continue;
            ++moved;
            const qint64 time = times.value(legacyKey);
            if (!winner || time > bestTime) {
                winner = legacyKey;
                bestTime = time;
            }
        }
        if (winner && *winner != currentKey)
            winners.append({currentKey, box.get(*winner)});
        legacy += legacyKeys;
    }
    // One batch of each per box: memory holds the change at once, the disk follows.
    if (!winners.isEmpty())
        startWrite(box.putAll(winners));
    if (!legacy.isEmpty())
        startWrite(box.deleteAll(legacy));
    return moved;
}

// Moves the cloud-sync bookkeeping "<h|ts|et|local>::<box>::<item key>" of legacy keys.
void migrateSyncMeta(Box &syncMeta)
{
    static const QStringList prefixes{u"h"_s, u"ts"_s, u"et"_s, u"local"_s};
    int moved = 0;
    for (const QString &key : syncMeta.keys()) {
        const qsizetype first = key.indexOf(u"::"_s);
        if (first <= 0)
            continue;
        const qsizetype second = key.indexOf(u"::"_s, first + 2);
        if (second < 0)
            continue;
        const QStringView prefix = QStringView(key).first(first);
        const QStringView boxName = QStringView(key).sliced(first + 2, second - first - 2);
        if (!prefixes.contains(prefix) || std::find(kKeyedBoxes.begin(), kKeyedBoxes.end(), boxName) == kKeyedBoxes.end())
            continue;
        const std::optional<QString> migrated = HistoryKey::migrateLegacyKey(key.sliced(second + 2));
        if (!migrated)
            continue;
        const QString newKey = QString(QStringView(key).first(second + 2) + *migrated);
        const QCborValue value = syncMeta.get(key);
        if (!syncMeta.contains(newKey) && isPresent(value))
            startWrite(syncMeta.put(newKey, value));
        startWrite(syncMeta.deleteKey(key));
        ++moved;
    }
    if (moved > 0)
        logLine(QString(u"HistoryKey: "_s + QString::number(moved) + u" sync_meta kaydı yeni anahtara taşındı"_s));
}

} // namespace


void HistoryKey::migrateBoxes(BoxStore &store)
{
    try {
        std::array<std::shared_ptr<Box>, kKeyedBoxes.size()> boxes;
        for (size_t i = 0; i < kKeyedBoxes.size(); ++i) {
            boxes[i] = store.openedBox(QString(kKeyedBoxes[i]));
            if (!boxes[i])
                throw std::runtime_error("box " + QString(kKeyedBoxes[i]).toStdString() + " is not open");
        }

        // Every colliding record is judged by the times `history_ts` held before anything
        // moved, so a title keeps one consistent record across all five boxes.
        const Box &historyTs = *boxes[2];
        std::array<LegacyGroups, kKeyedBoxes.size()> groups;
        QHash<QString, qint64> times;
        for (size_t i = 0; i < boxes.size(); ++i) {
            groups[i] = legacyGroups(*boxes[i]);
            for (const auto &[currentKey, legacyKeys] : groups[i]) {
                times.insert(currentKey, watchTime(historyTs.get(currentKey)));
                for (const QString &legacyKey : legacyKeys)
                    times.insert(legacyKey, watchTime(historyTs.get(legacyKey)));
            }
        }

        int moved = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            moved += migrateBox(*boxes[i], groups[i], times);
        if (moved > 0)
            logLine(QString(u"HistoryKey: "_s + QString::number(moved) +
                            u" eski geçmiş/favori anahtarı kimlik-bilgisiz biçime taşındı"_s));

        if (const std::shared_ptr<Box> syncMeta = store.openedBox(Storage::Boxes::syncMeta.name))
            migrateSyncMeta(*syncMeta);
    } catch (const std::exception &e) {
        logLine(kMigrationFailure + QString::fromUtf8(e.what()));
    }
}

HistoryKey::XtreamCredentials HistoryKey::credentialsIn(const Box &settings)
{
    const auto text = [&](const QString &key) {
        const QCborValue value = settings.get(key);
        return value.isString() ? value.toString() : QString();
    };
    XtreamCredentials credentials;
    credentials.server = text(Storage::Settings::xtreamServer.name).trimmed();
    credentials.username = text(Storage::Settings::xtreamUsername.name);
    credentials.password = text(Storage::Settings::xtreamPassword.name);
    return credentials;
}

QString HistoryKey::freshenUrl(const QString &url, const XtreamCredentials &credentials)
{
    const std::optional<XtreamUrl> parts = parseXtreamUrl(url);
    if (!parts)
        return url;
    QString server = credentials.server.trimmed();
    if (server.isEmpty() || credentials.username.isEmpty() || credentials.password.isEmpty())
        return url;
    // The Xtream client puts "http://" before a server entered as host and port; the same
    // form is compared here, or no stored URL would ever follow the current account.
    if (!server.startsWith(u"http://"_s) && !server.startsWith(u"https://"_s))
        server.prepend(u"http://"_s);
    const QUrl parsed(server);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        parsed.host().toLower() != parts->host.toString().toLower())
        return url;
    if (server.endsWith(u'/'))
        server.chop(1);
    // User and password as path segments, as the Xtream client writes them into the
    // catalogue's addresses: a "/" or "#" in a password must not split or cut the address.
    QString rebuilt = server + u'/' + parts->kind + u'/' + urlEncode(credentials.username, UrlEncoding::PathSegment) +
                      u'/' + urlEncode(credentials.password, UrlEncoding::PathSegment) + u'/' + parts->id;
    if (!parts->extension.isEmpty())
        rebuilt += u'.' + parts->extension;
    // A server written with a path or user information gives an address of another form,
    // which would no longer carry the item's key: the stored URL plays as it is then.
    if (xtreamKey(rebuilt) != xtreamKey(url))
        return url;
    return rebuilt;
}

QString HistoryKey::urlFromItemKey(const QString &itemKey, const XtreamCredentials &credentials,
                                  const QString &extension)
{
    const QList<QStringView> parts = QStringView(itemKey).split(u'|');
    if (parts.size() != 4 || parts[0] != u"xt" || parts[1].isEmpty() || parts[3].isEmpty())
        return itemKey;
    const QStringView kind = parts[2];
    if (kind != u"live" && kind != u"movie" && kind != u"series")
        return itemKey;
    for (QChar c : parts[3]) {
        if (!c.isDigit())
            return itemKey;
    }
    for (QChar c : extension) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return itemKey;
    }
    // The same rebuilding as for a full URL: a placeholder account in the stored form is
    // swapped for the current one when the hosts agree.
    QString placeholder = u"http://"_s + parts[1] + u'/' + kind + u"/_/_/"_s + parts[3];
    if (!extension.isEmpty())
        placeholder += u'.' + extension;
    const QString rebuilt = freshenUrl(placeholder, credentials);
    return rebuilt == placeholder ? itemKey : rebuilt;
}

QCborMap HistoryKey::storedItem(const M3UChannel &item)
{
    QCborMap map = item.toJson();
    if (const std::optional<XtreamUrl> parts = parseXtreamUrl(item.url())) {
        map.insert(u"url"_s, item.key());
        if (!parts->extension.isEmpty())
            map.insert(u"urlExt"_s, parts->extension.toString());
    }
    return map;
}

std::optional<M3UChannel> HistoryKey::readStoredItem(const QCborMap &map, const XtreamCredentials &credentials)
{
    std::optional<M3UChannel> item = M3UChannel::fromJson(map);
    if (!item)
        return std::nullopt;
    QString url = item->url();
    if (url.startsWith(u"xt|"_s))
        url = urlFromItemKey(url, credentials, map.value(u"urlExt"_s).toString());
    else
        url = freshenUrl(url, credentials);
    if (url == item->url())
        return item;
    QCborMap json = item->toJson();
    json.insert(u"url"_s, url);
    return M3UChannel::fromJson(json).value_or(*item);
}

M3UChannel HistoryKey::freshenChannel(const M3UChannel &item, const XtreamCredentials &credentials)
{
    const QString url = freshenUrl(item.url(), credentials);
    if (url == item.url())
        return item;
    QCborMap json = item.toJson();
    json.insert(u"url"_s, url);
    return M3UChannel::fromJson(json).value_or(item);
}
