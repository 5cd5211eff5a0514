#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/home/continue_watching.h"
#include "catalogue/history_key.h"

#include <QCborArray>
#include <QCborMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SeriesNameIndex;

// The TV launcher's home channel of the application: the profile's unfinished titles, then
// recommended series and movies in turn, 16 programs at most. Each program is a map of
// "title", "poster", "wide" (always true), "intentUri" (the launch link) and "isSeries".
namespace HomeChannel {

inline constexpr int kMaxPrograms = 16;
inline constexpr int kContinueCandidates = 6;
inline constexpr double kFinishedShare = 0.95;

// The profile's history keys worth resuming: keys of `history_meta` under the profile,
// less those at 95 % or more of a known duration, newest first, the first six.
QStringList continueKeys(const ContinueWatching::HistoryBoxes &boxes, const QString &profileId);

// The playlist name cleaned for a card, without a trailing year ("(2019)" or "2019"); the
// raw text when nothing is left.
QString cleanCardTitle(const QString &raw);

struct ProgramInput {
    QString rawName;
    QString logo;
    std::optional<TmdbContent> tmdb;
    std::optional<QString> imageOverride;
    QString intentUri;
    bool isSeries = false;
    std::optional<QString> titleOverride;
    bool allowLogoFallback = false;
};
// A program, or none without a picture. `backdropUrl` turns a TMDB backdrop path into the
// image service's "w780" address.
std::optional<QCborMap> makeProgram(const ProgramInput &input, const std::function<QString(const QString &path)> &backdropUrl);

struct Sources {
    ChannelState state;
    std::shared_ptr<const SeriesNameIndex> seriesIndex;
    ContinueWatching::HistoryBoxes boxes; // must outlive the build
    QString profileId;
    HistoryKey::XtreamCredentials credentials;
    std::function<QString(const QString &path)> backdropUrl;
    // The "original" still of an episode once its season is loaded; none: no still.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<TmdbContent> record, M3UChannel episode)> episodeStill;
    // The localized "Season <s> · Episode <e>".
    std::function<QString(int season, int episode)> episodeLabel;
};
QCoro::Task<QCborArray> build(Sources sources);

} // namespace HomeChannel
