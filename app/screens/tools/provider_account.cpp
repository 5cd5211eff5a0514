/*
 * Picks the Xtream account to ask about and turns the provider's answer into labelled rows. The
 * functions keep no state: `choose()` reads the settings and the playlists box, and `rows()`
 * builds the table with the formatters. Provider values pass through `providerText()` first, so
 * the formatters work on text whatever type arrived.
 */
#include "screens/tools/provider_account.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/json.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace ProviderAccount {
namespace {
QString providerText(const QCborValue &value) { return Json::providerText(value).value_or(QString()); }

QString textOrDash(const QCborValue &value)
{
    // Only an absent or null value gives the dash; a text that is present but empty stays empty.
    if (value.isUndefined() || value.isNull())
        return u"-"_s;
    return providerText(value);
}

QString entryText(const QCborMap &entry, const QString &key)
{
    return providerText(entry.value(key));
}
} // namespace

Credentials choose(const SettingsState &settings, const std::shared_ptr<Box> &playlists)
{
    // The type alone is not enough: with an empty server the settings are passed over and the box
    // is searched.
    if (settings.loginType == u"xtream" && !settings.xtreamServer.isEmpty())
        return {settings.xtreamServer, settings.xtreamUsername, settings.xtreamPassword};
    if (!playlists)
        return {};
    // The first usable entry in the box's key order wins; entries of another shape or type are
    // skipped, not treated as errors.
    for (const QString &key : playlists->keys()) {
        const QCborValue value = playlists->get(key);
        if (!value.isMap())
            continue;
        const QCborMap entry = value.toMap();
        if (entry.value(u"type"_s).toString() != u"xtream")
            continue;
        const QString server = entryText(entry, QString(Storage::PlaylistEntry::xtreamServer));
        // An entry without a server would count as no account, since `isEmpty()` looks at the
        // server alone. A missing user name or password is passed on as empty text.
        if (server.isEmpty())
            continue;
        return {server, entryText(entry, QString(Storage::PlaylistEntry::xtreamUsername)),
            entryText(entry, QString(Storage::PlaylistEntry::xtreamPassword))};
    }
    return {};
}

QString formatStatus(const QCborValue &status)
{
    if (status.isUndefined() || status.isNull())
        return u"-"_s;
    const QString text = providerText(status);
    // The lower-case copy serves only for comparing, so an unknown status keeps the provider's own
    // spelling.
    const QString folded = text.toLower();
    if (folded == u"active")
        return l10n().active();
    if (folded == u"expired")
        return l10n().expired();
    if (folded == u"banned")
        return l10n().banned();
    if (folded == u"disabled")
        return l10n().disabled();
    return text;
}

QString formatExpiry(const QCborValue &expDate, const QTimeZone &zone)
{
    bool whole = false;
    // `whole` becomes false for empty text, for letters and for a fraction such as 12.5; these
    // then take the same way out as 0 and negative numbers.
    const qint64 seconds = providerText(expDate).trimmed().toLongLong(&whole);
    if (!whole || seconds <= 0)
        return l10n().unlimited();
    return QDateTime::fromSecsSinceEpoch(seconds, zone).toString(u"dd.MM.yyyy HH:mm"_s);
}

QList<Row> rows(const QCborMap &userInfo, const QTimeZone &zone)
{
    return {
        {l10n().status(), formatStatus(userInfo.value(u"status"_s))},
        {l10n().expiryDate(), formatExpiry(userInfo.value(u"exp_date"_s), zone)},
        {l10n().maxConnections(), textOrDash(userInfo.value(u"max_connections"_s))},
        {l10n().activeConnections(), textOrDash(userInfo.value(u"active_cons"_s))},
        {l10n().trialAccount(), providerText(userInfo.value(u"is_trial"_s)) == u"1" ? l10n().yes() : l10n().no()},
    };
}

} // namespace ProviderAccount
