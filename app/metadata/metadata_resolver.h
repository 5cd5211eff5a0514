#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// What a playlist name says about itself: its cleaned title, the series title in front of
// a season/episode marker, the season and episode numbers, a resolution tag and a year.
struct IPTVMetadata {
    QString title;
    std::optional<QString> seriesTitle;
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<QString> resolution;
    std::optional<QString> year;

    bool operator==(const IPTVMetadata &) const = default;
};

// Reads season/episode markers, resolution tags and years out of raw playlist names
// without any network access, and turns episode markers into readable labels. Pure
// functions; safe on any thread.
namespace MetadataResolver {

IPTVMetadata resolve(QStringView rawName);

// "Show S01E02 Bölüm 2" becomes "Show 1. Sezon 2. Bölüm": the first episode token rewritten
// as a season and episode label, a trailing marker that repeats the same episode dropped.
// A text without a token comes back unchanged. The label words are fixed, whatever the
// interface language, since the names they decorate are the catalogue's own.
QString humanizeEpisode(QStringView text);

// "Series - <label>" for a name with a season and episode, the label alone when nothing
// stands in front of the marker, else humanizeEpisode of the name.
QString episodeDisplayTitle(QStringView rawName, const std::function<QString(int season, int episode)> &label);

// resolve(rawName).title through a process-wide memory of the 500 names asked most
// recently: the category pages ask for every card while they build, mostly names already
// seen. Safe on any thread.
QString getDisplayTitle(const QString &rawName);

inline constexpr int kDisplayTitleCacheSize = 500;
// Whether getDisplayTitle still remembers `rawName` (without making it the newest).
bool holdsDisplayTitle(const QString &rawName);

} // namespace MetadataResolver
