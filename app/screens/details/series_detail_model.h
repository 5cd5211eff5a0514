#pragma once

#include "screens/details/detail_page_model.h"
#include "screens/details/detail_format.h"
#include "screens/details/episode_list_model.h"
#include "screens/details/episode_rules.h"

#include <QHash>


// The series detail page: the shared page with the play button that names the episode it
// continues (an episode with at most a minute left moves it on to the next one) and plays
// the whole series from there, the genres line, the seasons in the summary line and the
// facts, the season list with the selected season's episodes, and another source of the
// series opening its own page in place of this one. The favourite is the series' JSON under
// the profile's key of its id, else its name.
class SeriesDetailModel : public DetailPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(QString genresLine READ genresLine NOTIFY changed)
    Q_PROPERTY(QVariantList seasonNumbers READ seasonNumbers NOTIFY changed)
    Q_PROPERTY(int selectedSeason READ selectedSeason WRITE selectSeason NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodes NOTIFY changed)
    Q_PROPERTY(bool episodesFailed READ episodesFailed NOTIFY changed)
    Q_PROPERTY(EpisodeListModel *episodeList READ episodeList CONSTANT)
    Q_PROPERTY(bool episodesError READ episodesError NOTIFY changed)
    Q_PROPERTY(bool seasonEmpty READ seasonEmpty NOTIFY changed)
    Q_PROPERTY(bool showsEpisodeList READ showsEpisodeList NOTIFY changed)
    Q_PROPERTY(int railInitialIndex READ railInitialIndex NOTIFY changed)

public:
    explicit SeriesDetailModel(QObject *parent = nullptr); // from the engine's context
    SeriesDetailModel(Dependencies dependencies, TVSeries series, QObject *parent = nullptr);

    // Where the play button starts, from the boxes as they are now; none when it does
    // nothing (nothing watched and no episode in the selected season).
    std::optional<DetailFormat::EpisodeRef> continueTarget() const;
    QString playLabel() const;
    QString genresLine() const;
    QVariantList seasonNumbers() const;
    int selectedSeason() const;
    void selectSeason(int season);
    // The selected season's episodes: name, plot and duration texts.
    QVariantList episodes() const;
    bool episodesFailed() const;

    QVariantList facts() const override;
    bool loading() const override;
    int sourceCount() const override;

    // The seasons-and-episodes block. Every read goes to the boxes and the page state as
    // they are now; the block keeps nothing of its own.
    EpisodeListModel *episodeList() const { return m_episodeList; }
    // No season known and the provider's episodes failed: the error state with its retry.
    bool episodesError() const;
    // A known selected season without episodes: the empty state.
    bool seasonEmpty() const;
    // The tiles or the rail are shown (also, empty, for a series without seasons).
    bool showsEpisodeList() const;
    // Position and duration of one episode from the history boxes (missing: 0).
    EpisodeRules::Progress progressOf(const M3UChannel &episode) const;
    // The selected season's episodes' progress by URL.
    QHash<QString, EpisodeRules::Progress> progressMap() const;
    // The episode the rail offers next, and the rail's first card for the selected season.
    std::optional<DetailFormat::EpisodeRef> resumeTarget() const;
    int railInitialIndex() const;
    // Every episode of the series in ascending season order with its artwork, and where
    // (season, position) stands in it; asks for the stills of that season and the next.
    struct Flattened {
        QList<M3UChannel> list;
        int startIndex = 0;
    };
    Flattened flattenEpisodes(int season, int position);
    // The number TMDB knows the selected season's episode at `position` by: the provider's,
    // else the name's, else the position + 1.
    int episodeNumberAt(int position) const;
    // "Episode <n>", with " · " and the TMDB title when there is one.
    QString episodeTitleLine(int position) const;
    QString episodeThumb(int position) const;
    QString railSubtitle(int position) const;
    QString episodeOverview(int position) const;
    // A date in the interface language's short form (see EpisodeRules::fmtDate).
    QString fmtDate(const QString &text) const;
    // "Season <n>", in the lean-back layout followed by the season's episode count.
    Q_INVOKABLE QString seasonChipLabel(int season) const;
    Q_INVOKABLE int seasonEpisodeCount(int season) const;

    void play() override;
    // Plays the selected season's episode at `position` within the whole series; with
    // `fromStart` its stored position is set to 0 first.
    Q_INVOKABLE void playEpisode(int position, bool fromStart = false);
    // The episode menu of a rail card: its title and rows ({key, label, icon, autofocus});
    // none for a position outside the selected season.
    Q_INVOKABLE QString episodeMenuTitle(int position) const;
    Q_INVOKABLE QVariantList episodeMenu(int position) const;
    // The menu's choice: "play", "restart", "download" or "watched"; ignored once the page
    // is closed.
    Q_INVOKABLE void chooseEpisodeMenu(int position, const QString &key);
    // Marks the selected season's episode at `position` watched (its stored duration, else
    // the duration text's, else one hour, as both position and duration) or unwatched.
    Q_INVOKABLE void setWatched(int position, bool watched);
    void chooseSource(int index) override;
    // The episodes' error state's retry.
    Q_INVOKABLE void retry();

    // Downloads. One episode of the selected season: the source (when it has others), the size
    // question, then the start, the record kept for it offline and the toast.
    QCoro::Task<void> downloadEpisode(int position);
    // Every episode of the selected season after one confirmation.
    QCoro::Task<void> downloadSeason();
    Q_INVOKABLE void startEpisodeDownload(int position);
    Q_INVOKABLE void startSeasonDownload();
    // An episode tile's or rail card's download button: the episode flow when its item
    // (under the episode's URL) is absent or failed, else pause or resume.
    Q_INVOKABLE void tapEpisodeDownload(int position);

signals:
    // The episode menu's download row for the selected season's episode at `position`.
    void episodeDownloadRequested(int position);

protected:
    void engineReady() override;
    DetailEngine *makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item) override;
    ChannelActionHelper::Item favoriteItem() const override;
    QString itemLogo() const override;
    std::optional<QString> summaryLength() const override;
    SourceEntry activeSourceEntry() const override;
    QList<SourceEntry> sourceEntries() const override;

private:
    void playFrom(DetailFormat::EpisodeRef start);
    const QList<M3UChannel> &selectedEpisodes() const;
    const M3UChannel *selectedEpisode(int position) const;
    std::optional<TmdbEpisode> episodeMeta(int position) const;
    QVariant episodeField(int row, int role) const;
    void refreshEpisodeList();

    EpisodeListModel *m_episodeList;
    int m_listedSeason = 0;

    std::optional<TVSeries> m_direct; // the series of a page made without a value type
};
