#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/home/home_sections.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <functional>
#include <vector>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ChannelNotifier;
class Navigation;
class HeroSliderModel;
class PosterRowModel;
class RatingIndex;
class Scheduler;
class TmdbService;

// The home tab: its sections (hero, continue watching, favourite movies and series, recently
// added, the two trending grids, the bottom space; the `cover` window's reduced list), the
// rows and grids they show, and what choosing a card opens. It follows only the catalogue's
// favourites, hero, trending and recently added rows.
class HomeModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/dashboard/poster_row_model.h")
    Q_MOC_INCLUDE("widgets/hero_slider_model.h")
    Q_PROPERTY(HeroSliderModel *hero READ hero NOTIFY heroChanged)
    Q_PROPERTY(int count READ count NOTIFY sectionsChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY layoutChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool cover READ cover NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(bool slotLayout READ slotLayout NOTIFY layoutChanged)
    Q_PROPERTY(int gridColumns READ gridColumns NOTIFY layoutChanged)
    Q_PROPERTY(double gridAspect READ gridAspect NOTIFY layoutChanged)
    Q_PROPERTY(PosterRowModel *favoriteMovies READ favoriteMovies CONSTANT)
    Q_PROPERTY(PosterRowModel *favoriteSeries READ favoriteSeries CONSTANT)
    Q_PROPERTY(PosterRowModel *recentlyAdded READ recentlyAdded CONSTANT)
    Q_PROPERTY(PosterRowModel *trendingMovies READ trendingMovies CONSTANT)
    Q_PROPERTY(PosterRowModel *trendingSeries READ trendingSeries CONSTANT)

public:
    enum Role { SectionRole = Qt::UserRole + 1 };

    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        Navigation *navigation = nullptr;
        // Opens the player over `channels` from `index`.
        std::function<void(QList<M3UChannel> channels, int index)> play;
        // The hero slider's timer, pictures, match and store; without a scheduler no slider.
        Scheduler *scheduler = nullptr;
        TmdbService *tmdb = nullptr; // also the rows' TMDB posters
        RatingIndex *ratings = nullptr; // the cards' rating badges
        std::function<QCoro::Task<std::optional<TmdbContent>>(QString name, QString type)> match;
        std::function<void(const QString &key, const TmdbContent &record)> store;
    };

    explicit HomeModel(QObject *parent = nullptr); // from the engine's context
    HomeModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HomeModel() override;

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return rowCount(); }
    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tv);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    double windowHeight() const { return m_height; }
    void setWindowHeight(double height);
    bool cover() const;
    bool wide() const { return m_width > 600; }
    bool slotLayout() const { return m_tvMode || m_width >= 900; }
    int gridColumns() const { return wide() ? 3 : 2; }
    double gridAspect() const { return wide() ? 1.5 : 1.4; }
    PosterRowModel *favoriteMovies() const { return m_favoriteMovies; }
    PosterRowModel *favoriteSeries() const { return m_favoriteSeries; }
    PosterRowModel *recentlyAdded() const { return m_recent; }
    PosterRowModel *trendingMovies() const { return m_trendingMovies; }
    PosterRowModel *trendingSeries() const { return m_trendingSeries; }
    HeroSliderModel *hero() const { return m_hero; }

    const std::vector<HomeSections::Section> &sections() const { return m_home.sections; }
    // How many times the sections were derived (only the watched rows cause it).
    int builds() const { return m_builds; }
    // The name of a section kind, as the view's loader reads it.
    static QString sectionName(HomeSections::Section section);

    // A grid's line of tiles: positions, -1 for an empty slot.
    Q_INVOKABLE QVariantList gridLine(int count, int line) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sectionsChanged();
    void layoutChanged();
    void heroChanged();

private:
    void attach();
    void makeHero();
    void openCatalogItem(const CatalogItem &item, const std::vector<CatalogItem> &row, int index);
    void catalogueChanged();
    void rebuild();
    void giveRowsArtwork(TmdbMap records);
    void open(const QString &page, const QVariantMap &properties);
    void openItem(PosterRowModel *row, int index);

    struct Watched {
        CatalogItems favorites, recent;
        ChannelRefs heroMovies, trendingMovies;
        SeriesRefs heroSeries, trendingSeries;
        bool operator==(const Watched &) const = default;
    };

    Dependencies m_deps;
    bool m_fromContext = false;
    bool m_tvMode = false;
    double m_width = 1280;
    double m_height = 720;
    bool m_builtForCover = false;
    int m_builds = 0;
    Watched m_watched;
    TmdbMap m_records;
    TmdbMap m_rowRecords; // the records the rows' cards were given
    HeroSliderModel *m_hero = nullptr; // child
    HomeSections::Home m_home;
    PosterRowModel *m_favoriteMovies; // children
    PosterRowModel *m_favoriteSeries;
    PosterRowModel *m_recent;
    PosterRowModel *m_trendingMovies;
    PosterRowModel *m_trendingSeries;
};
