/*
 * Works out what the dashboard shows from the values handed in, and keeps no state between calls.
 * The tab id chosen from the main tabs feeds both the chrome decision and the hero selection,
 * while the remaining functions settle start-up questions: which playlist is active, whether this
 * is a first run, which channel to resume and how to greet. Hero items are pointers taken from the
 * channel state, so what they point at must outlive the returned list; the resumed channel is
 * returned by value.
 */
#include "screens/dashboard/dashboard_rules.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/json.h"
#include "storage/storage_schema.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHeroPerKind = 10;
constexpr double kTopTabRowMinWidth = 700; // above it: the desktop row, no bottom bar
constexpr int kTvInsetForOtherTabs = 86;

// A movie is identified by its address and a series by its series key; `heroItems` uses this to
// drop duplicates.
QString identityOf(const CatalogItem &item)
{
    if (const auto *movie = std::get_if<const M3UChannel *>(&item))
        return (*movie)->url();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

// A missing or non-string value reads as an empty string, so it compares equal to an empty
// setting.
QString textOf(const QCborMap &map, QLatin1StringView key)
{
    return map.value(QString(key)).toString();
}

} // namespace

namespace Dashboard {

QStringList mainTabs()
{
    return {kHome, kLiveTv, kMovies, kSeries};
}

bool isMainTab(const QString &id)
{
    return id == kHome || id == kLiveTv || id == kMovies || id == kSeries;
}

QString tabLabel(const QString &id)
{
    if (id == kHome)
        return l10n().home();
    if (id == kLiveTv)
        return l10n().liveTv();
    if (id == kMovies)
        return l10n().movies();
    if (id == kSeries)
        return l10n().series();
    if (id == kFavorites)
        return l10n().myList();
    if (id == kDownloads)
        return l10n().downloads();
    if (id == kSettings)
        return l10n().settings();
    // An unknown id is shown as it is.
    return id;
}

Chrome chromeFor(const ChromeInput &in)
{
    Chrome chrome;
    // Being offline outranks both loading and missing data: the content body is shown regardless.
    if (!in.online)
        chrome.body = Body::content;
    else if (in.hasData)
        chrome.body = Body::content;
    else
        chrome.body = in.loading ? Body::loading : Body::empty;

    // The loading and empty views carry no top chrome.
    if (chrome.body == Body::content) {
        if (in.tvMode)
            chrome.top = TopBar::tv;
        else if (!in.online)
            chrome.top = TopBar::offline;
        else if (in.width > kTopTabRowMinWidth)
            chrome.top = TopBar::desktop;
        else if (in.windowClass == WindowClass::cover)
            chrome.top = TopBar::cover;
        else
            chrome.top = TopBar::mobile;
    }
    // Chosen apart from the body, so the empty view on a narrow screen still gets the glass bar. A
    // width of exactly 700 counts as narrow; 701 gives the desktop row and no bar.
    if (!in.online)
        chrome.bottom = BottomBar::banner;
    else if (!in.tvMode && in.width <= kTopTabRowMinWidth && !in.loading)
        chrome.bottom = BottomBar::glass;

    // Live TV is among the tabs that get the inset, although it is a main tab.
    if (in.tvMode && chrome.body == Body::content)
        chrome.contentTopInset = (in.tab == kHome || in.tab == kMovies || in.tab == kSeries) ? 0 : kTvInsetForOtherTabs;
    return chrome;
}

std::vector<CatalogItem> heroItems(const ChannelState &state, const QString &tab)
{
    std::vector<CatalogItem> items;
    if (tab == kMovies) {
        for (const M3UChannel *movie : *state.heroMovies)
            items.emplace_back(movie);
        return items;
    }
    if (tab == kSeries) {
        for (const TVSeries *series : *state.heroSeries)
            items.emplace_back(series);
        return items;
    }
    // Any other tab mixes both kinds in turn. With 3 movies and 12 series the limits are 3 and 10:
    // the first three rounds add a movie and a series, the next seven only a series, 13 items at
    // most.
    const size_t movies = std::min<size_t>(kHeroPerKind, state.heroMovies->size());
    const size_t series = std::min<size_t>(kHeroPerKind, state.heroSeries->size());
    QSet<QString> taken;
    const auto add = [&](CatalogItem item) {
        const QString identity = identityOf(item);
        // A skipped duplicate is not replaced by a later item, so the row can end up shorter.
        if (taken.contains(identity))
            return;
        taken.insert(identity);
        items.push_back(item);
    };
    for (size_t i = 0; i < std::max(movies, series); ++i) {
        if (i < movies)
            add((*state.heroMovies)[i]);
        if (i < series)
            add((*state.heroSeries)[i]);
    }
    return items;
}

std::optional<QString> activePlaylistId(const QList<QPair<QString, QCborValue>> &entries,
                                        const std::optional<QString> &profilePlaylistId, const PlaylistSource &settings)
{
    if (entries.isEmpty())
        return std::nullopt;
    // An id that no longer matches an entry falls through to the comparison with the settings.
    if (profilePlaylistId && !profilePlaylistId->isEmpty()) {
        for (const auto &entry : entries) {
            if (entry.first == *profilePlaylistId)
                return entry.first;
        }
    }
    // Any login type other than "xtream" is matched as an m3u address.
    const bool xtream = settings.loginType == u"xtream";
    for (const auto &entry : entries) {
        if (!entry.second.isMap())
            continue;
        const QCborMap map = entry.second.toMap();
        const QString type = map.value(u"type"_s).toString();
        if (xtream) {
            if (type == u"xtream" && textOf(map, Storage::PlaylistEntry::xtreamServer) == settings.xtreamServer
                && textOf(map, Storage::PlaylistEntry::xtreamUsername) == settings.xtreamUsername)
                return entry.first;
        } else if (type == u"m3u" && textOf(map, Storage::PlaylistEntry::m3uUrl) == settings.m3uUrl) {
            return entry.first;
        }
    }
    // Nothing matched: the first entry wins, even if its value is not a map.
    return entries.first().first;
}

bool isFirstRun(const QString &m3uUrl, const QString &xtreamServer, const ChannelState &state)
{
    return m3uUrl.isEmpty() && xtreamServer.isEmpty() && state.allChannels->empty();
}

std::optional<M3UChannel> lastChannelToPlay(const QString &storedJson, const ChannelState &state,
                                            const std::function<bool(const QString &url)> &watchedInProfile)
{
    if (storedJson.isEmpty())
        return std::nullopt;
    QCborValue value;
    // Unparsable stored text means there is nothing to resume, not an error for the caller.
    try {
        value = Json::parse(QStringView(storedJson));
    } catch (...) {
        return std::nullopt;
    }
    if (!value.isMap())
        return std::nullopt;
    const std::optional<M3UChannel> stored = M3UChannel::fromJson(value.toMap());
    if (!stored || stored->url().isEmpty())
        return std::nullopt;
    const M3UChannel *found = nullptr;
    for (const M3UChannel &channel : *state.allChannels) {
        // The stored item carries the credential-free item key where the address held an account.
        if (channel.type() == StreamType::live && (channel.url() == stored->url() || channel.key() == stored->url())) {
            found = &channel;
            break;
        }
    }
    if (!found || state.hiddenGroups->contains(found->group()))
        return std::nullopt;
    // Without a callback nothing is resumed. It is asked about the address of the channel found,
    // since the stored one may be only the item key.
    if (!watchedInProfile || !watchedInProfile(found->url()))
        return std::nullopt;
    return *found;
}

QString greetingFor(int hour)
{
    // Each limit belongs to the later greeting: 5 is night, 6 morning, 12 afternoon and 18
    // evening.
    if (hour < 6)
        return l10n().goodNight();
    if (hour < 12)
        return l10n().goodMorning();
    if (hour < 18)
        return l10n().goodAfternoon();
    return l10n().goodEvening();
}

} // namespace Dashboard
