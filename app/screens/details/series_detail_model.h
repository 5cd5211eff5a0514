#pragma once

#include "screens/details/detail_page_model.h"
#include "screens/details/detail_format.h"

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

    QString summaryLine() const override;
    QVariantList facts() const override;
    bool loading() const override;
    int sourceCount() const override;
    QString sourceQuality() const override;
    bool sourceIs3D() const override;
    QString sourceName() const override;
    QString sourceGroup() const override;
    QVariantList sourceOptions() const override;

    void play() override;
    // Plays the selected season's episode at `position` within the whole series.
    Q_INVOKABLE void playEpisode(int position);
    void chooseSource(int index) override;
    // The episodes' error state's retry.
    Q_INVOKABLE void retry();

protected:
    DetailEngine *makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item) override;
    ChannelActionHelper::Item favoriteItem() const override;
    QString itemLogo() const override;

private:
    void playFrom(DetailFormat::EpisodeRef start);

    std::optional<TVSeries> m_direct; // the series of a page made without a value type
};
