/*
 * Chooses where a catalogue load gets its guide from: loadEpg asks sourcesFor, which builds an
 * address with xtreamXmltvUrl only when the user's own list is empty, and awaits the loader with
 * the result.
 */
#include "guide/epg_hand_off.h"

#include "platform/net/url_encoding.h"
#include "storage/settings_provider.h"

using namespace Qt::StringLiterals;

namespace EpgHandOff {

QString xtreamXmltvUrl(const QString &server, const QString &username, const QString &password)
{
    QString base = server.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    // A server entered without a scheme is reached over plain HTTP, as the player API is.
    if (!base.startsWith(u"http://"_s, Qt::CaseInsensitive) && !base.startsWith(u"https://"_s, Qt::CaseInsensitive))
        base.prepend(u"http://"_s);
    // Without encoding, an "&" in the password would end its parameter early.
    return base + u"/xmltv.php?username="_s + urlEncode(username, UrlEncoding::QueryComponent) + u"&password="_s
        + urlEncode(password, UrlEncoding::QueryComponent);
}

QStringList sourcesFor(const SettingsState &settings, const std::optional<QString> &discoveredEpgUrl)
{
    QStringList sources = settings.epgUrls;
    if (sources.isEmpty() && settings.loginType == u"xtream" && !settings.xtreamServer.isEmpty())
        sources = {xtreamXmltvUrl(settings.xtreamServer, settings.xtreamUsername, settings.xtreamPassword)};
    // An xtream login without a server also gets here with no sources, so the playlist's address
    // can still serve.
    if (sources.isEmpty() && discoveredEpgUrl && !discoveredEpgUrl->isEmpty())
        sources = {*discoveredEpgUrl};
    return sources;
}

QCoro::Task<void> loadEpg(EpgLoader &guide, const SettingsState &settings, std::optional<QString> discoveredEpgUrl)
{
    const QStringList sources = sourcesFor(settings, discoveredEpgUrl);
    if (sources.isEmpty())
        co_return;
    co_await guide.loadMultiple(sources, false);
}

} // namespace EpgHandOff
