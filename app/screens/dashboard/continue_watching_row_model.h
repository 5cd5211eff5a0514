#pragma once

#include "catalogue/home/continue_watching.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QCborMap>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;
class ContinueWatchingArt;
class Navigation;
class ProfileNotifier;
class Scheduler;
class SeriesNameIndex;
class SettingsNotifier;

// The "Continue Watching" row: its cards, collected from the profile's history boxes again
// whenever one of them changes or the catalogue's series list is replaced (never while the
// view builds), and what choosing, opening or removing a card does. `typeFilter` "movie" or
// "series" keeps only that kind; empty keeps every kind.
class ContinueWatchingRowModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString typeFilter READ typeFilter WRITE setTypeFilter NOTIFY entriesChanged)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY layoutChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY layoutChanged)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(bool resolving READ resolving NOTIFY resolvingChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ImageRole, LabelRole, ProgressRole, NeedsNextRole, KeyRole };

    static constexpr qint64 kRemoteLimitMs = 15'000;
    static constexpr qint64 kStillsLimitMs = 1'500;
    static constexpr int kRemoteCandidates = 2;

    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        ProfileNotifier *profile = nullptr;
        SettingsNotifier *settings = nullptr;
        Scheduler *scheduler = nullptr;
        ContinueWatchingArt *art = nullptr;
        std::shared_ptr<Box> history, historyMeta, historyTs, durations;
        // Opens the player over `channels` from `index`; completes when the player closes.
        std::function<QCoro::Task<void>(QList<M3UChannel> channels, int index)> play;
        // The same with a fuller list still being worked out, which the player adopts once it
        // arrives and holds the playing item; none: `play` without the fuller list.
        std::function<QCoro::Task<void>(QList<M3UChannel> channels, int index,
                                        QCoro::Task<std::optional<QList<M3UChannel>>> fuller)>
            playWhileResolving;
        // Opens a page by name ("SeriesDetailScreen", "MovieDetailScreen") with its inputs.
        std::function<void(const QString &page, const QVariantMap &properties)> open;
        // A panel's answer about one series (XtreamCodesService::getSeriesInfo with the
        // account's current settings); none: episodes come from the catalogue alone.
        std::function<QCoro::Task<QCborMap>(QString seriesId)> seriesInfo;
        // Loads the TMDB stills of one season (EpisodeStillService::ensure).
        std::function<QCoro::Task<void>(std::optional<TmdbContent> record, int season)> ensureStills;
        // Replaces the provider look-up above as a whole (an episode list or none).
        std::function<QCoro::Task<std::optional<EpisodeListPosition>>(M3UChannel channel)> resolveRemote;
        // Tells a platform's watch-next row that a key is gone.
        std::function<void(const QString &key)> watchNextRemoved;
        // Wraps a picture address for the view (the image cache's address); none: as it is.
        std::function<QString(const QString &url)> imageSource;
    };

    explicit ContinueWatchingRowModel(QObject *parent = nullptr); // from the engine's context
    ContinueWatchingRowModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ContinueWatchingRowModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString typeFilter() const;
    void setTypeFilter(const QString &filter);
    int count() const { return rowCount(); }
    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tv);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    int listHeight() const { return m_width > 600 ? 150 : 120; }
    int cardWidth() const { return m_width > 600 ? 230 : 180; }
    bool opening() const { return m_opening; }
    bool resolving() const { return m_resolving; }

    const std::vector<ContinueWatchingEntry> &entries() const { return m_entries; }
    // How many times the entries were collected (a burst of box changes collects once).
    int collections() const { return m_collections; }
    // Collects the entries now.
    void refresh();

    // A card chosen: on a TV the action dialog, else play.
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void openDetail(int row);
    Q_INVOKABLE void remove(int row);
    // The action dialog's title for a card.
    Q_INVOKABLE QString dialogTitle(int row) const;

    // The episode list of a series episode from the provider: the first two catalogue series
    // it may belong to that have an id are asked in turn; the seasons of the one that holds
    // it are kept by the row for this run (by series id), so later local look-ups find them.
    QCoro::Task<std::optional<EpisodeListPosition>> resolveRemote(M3UChannel channel);
    // Seasons fetched from the provider this run, by series id.
    const ContinueWatchingArt::FetchedSeasons &fetchedSeasons() const { return m_fetched; }

    // The awaitable open flow behind `play`: one at a time.
    QCoro::Task<void> playEntry(ContinueWatchingEntry entry);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void entriesChanged();
    void layoutChanged();
    void openingChanged();
    void resolvingChanged();
    // On a TV a chosen card first offers play, details and remove.
    void tvActionsRequested(int row, const QString &title);

private:
    void attach();
    void scheduleRefresh();
    void catalogueChanged();
    QString profileId() const;
    ContinueWatching::Input input() const;
    ContinueWatching::HistoryBoxes boxes() const;
    const SeriesNameIndex &seriesIndex();
    QCoro::Task<void> playInner(ContinueWatchingEntry entry);
    QCoro::Task<void> playNextRemote(M3UChannel channel);
    // The episode's whole season as the provider gives it (`resolveRemote`); none when it
    // cannot be found or the row has gone.
    static QCoro::Task<std::optional<QList<M3UChannel>>> remoteSeason(QPointer<ContinueWatchingRowModel> self,
                                                                      M3UChannel channel);
    void setOpening(bool opening);
    void setResolving(bool resolving);
    std::optional<ContinueWatchingEntry> entryAt(int row) const;

    Dependencies m_deps;
    bool m_fromContext = false;
    std::optional<StreamType> m_filter;
    bool m_tvMode = false;
    double m_width = 1280;
    bool m_opening = false;
    bool m_resolving = false;
    bool m_refreshPending = false;
    int m_collections = 0;
    std::vector<ContinueWatchingEntry> m_entries;
    SeriesList m_series; // the list the entries were collected against
    std::shared_ptr<const SeriesNameIndex> m_index;
    ContinueWatchingArt::FetchedSeasons m_fetched;
    std::unique_ptr<ContinueWatchingArt> m_ownedArt;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
