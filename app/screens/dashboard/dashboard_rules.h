#pragma once

#include "catalogue/channel_state.h"
#include "layout/window_class.h"

#include <QCborValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct SettingsState;

// The dashboard's decisions over plain values: which body and chrome a window shows, the
// hero items, the playlist the empty view edits, the first-run test and the last channel.
namespace Dashboard {

// Tab ids: fixed identifiers, never shown as they stand (tabLabel gives the text).
inline const QString kHome = QStringLiteral("Ev");
inline const QString kLiveTv = QStringLiteral("Canlı TV");
inline const QString kMovies = QStringLiteral("Filmler");
inline const QString kSeries = QStringLiteral("Diziler");
inline const QString kFavorites = QStringLiteral("Favoriler");
inline const QString kDownloads = QStringLiteral("İndirilenler");
inline const QString kSettings = QStringLiteral("Ayarlar");

QStringList mainTabs(); // home, live TV, movies, series
bool isMainTab(const QString &id);
// The shown label of a tab id; any other text comes back unchanged.
QString tabLabel(const QString &id);

enum class Body { loading, empty, content };
enum class TopBar { none, tv, desktop, cover, mobile, offline };
enum class BottomBar { none, glass, banner };

struct Chrome {
    Body body = Body::content;
    TopBar top = TopBar::none;
    BottomBar bottom = BottomBar::none;
    int contentTopInset = 0; // TV: room left for the navigation over the content

    bool operator==(const Chrome &) const = default;
};

struct ChromeInput {
    double width = 0;
    WindowClass windowClass = WindowClass::wide;
    bool tvMode = false;
    bool online = true;
    bool loading = false;
    bool hasData = false;
    QString tab;
};
Chrome chromeFor(const ChromeInput &input);

// The hero slider's items for `tab`: all hero movies on the movies tab, all hero series on
// the series tab, else the first 10 of each interleaved (movie first), an identity (movie
// URL, series id or name) taken once.
std::vector<CatalogItem> heroItems(const ChannelState &state, const QString &tab);

// The playlist entry the empty view offers to edit: the profile's own when the box holds it,
// else the first entry naming the settings' source, else the first key; none for an empty box.
struct PlaylistSource {
    QString loginType;
    QString m3uUrl;
    QString xtreamServer;
    QString xtreamUsername;
};
std::optional<QString> activePlaylistId(const QList<QPair<QString, QCborValue>> &entries,
                                        const std::optional<QString> &profilePlaylistId, const PlaylistSource &settings);

// No M3U address, no Xtream server and an empty catalogue: the setup road starts.
bool isFirstRun(const QString &m3uUrl, const QString &xtreamServer, const ChannelState &state);

// The channel to start on from the stored `last_live_channel` JSON: only a live channel of
// the current profile's catalogue (not in a hidden group) that this profile has watched.
// The catalogue's own entry is returned, so a stored map cannot smuggle in another address.
std::optional<M3UChannel> lastChannelToPlay(const QString &storedJson, const ChannelState &state,
                                            const std::function<bool(const QString &url)> &watchedInProfile);

// The greeting's l10n text for a local hour.
QString greetingFor(int hour);

} // namespace Dashboard
