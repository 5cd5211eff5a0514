#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/shown_library.h"
#include "storage/sort_mode.h"
#include "ui/catalog_ref.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;
class Navigation;
class PendingAnswer;
class ProfileNotifier;
class TitleActionsModel;
class TitleIndex;
class TitleIndexKeeper;

// The movies and series tabs: which kind a tab shows. Everything that differs between the
// two twins hangs off this.
enum class MediaKind { movies, series };

// The cards of one title row: at most seven titles of the row, sorted as the row asks, and
// a see-all card when the row holds more. Roles: name (the display name, custom names
// included), image (a cached picture address), favorite, rating (text, "" for none).
class TitleRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("rows come from the movies or series tab")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(bool hasSeeAll READ hasSeeAll CONSTANT)
    // Raised when names, marks or pictures are read again: views that read cards through the
    // `...At` calls below (a row's fixed slots, kept while the list reuses the row) bind to it.
    Q_PROPERTY(int revision READ revision NOTIFY cardsChanged)

public:
    static constexpr int kMaxCards = 7;
    enum Role { NameRole = Qt::UserRole + 1, ImageRole, FavoriteRole, RatingRole };

    struct Content {
        QString title;
        // The titles in the row's order (sorted, or as received for the recently added row);
        // exactly one of the two is set.
        ChannelList movies;
        SeriesList series;
        // The titles as the row received them, before sorting: what see-all opens.
        CatalogItems received;
        // What the row shows above its cards; none: the title.
        QString label;
    };
    using NameOf = std::function<QString(const CatalogItem &)>;
    using ImageOf = std::function<QString(const CatalogItem &)>;
    using FavoriteOf = std::function<bool(const CatalogItem &)>;

    TitleRowModel(Content content, NameOf nameOf, ImageOf imageOf, FavoriteOf favoriteOf, QObject *parent = nullptr);

    // The row's key: a category row's stored category name (saved orders refer to it).
    QString title() const { return m_content.title; }
    QString label() const { return m_content.label.isNull() ? m_content.title : m_content.label; }
    int count() const { return rowCount(); }
    int total() const;
    bool hasSeeAll() const { return total() > kMaxCards; }
    const Content &content() const { return m_content; }
    // Card `index` as a catalogue item; the row's lists keep it alive.
    CatalogItem itemAt(int index) const;

    // Names, marks and pictures are read again (a rename, a favourite, a TMDB update).
    void refreshCards();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int revision() const { return m_revision; }
    // Card `index`'s roles; out of range: empty.
    Q_INVOKABLE QString nameAt(int index) const { return cardData(index, NameRole).toString(); }
    Q_INVOKABLE QString imageAt(int index) const { return cardData(index, ImageRole).toString(); }
    Q_INVOKABLE bool favoriteAt(int index) const { return cardData(index, FavoriteRole).toBool(); }
    Q_INVOKABLE QString ratingAt(int index) const { return cardData(index, RatingRole).toString(); }

    Q_INVOKABLE void activate(int index) { emit activated(index); }
    // A long press, held select or right click on card `index`.
    Q_INVOKABLE void showActions(int index) { emit actionsRequested(index); }
    Q_INVOKABLE void seeAll() { emit seeAllRequested(); }

signals:
    void activated(int index);
    void actionsRequested(int index);
    void seeAllRequested();
    void cardsChanged();

private:
    QVariant cardData(int row, int role) const { return data(index(row), role); }

    Content m_content;
    int m_revision = 0;
    NameOf m_nameOf;
    ImageOf m_imageOf;
    FavoriteOf m_favoriteOf;
};

// One tab of movies or series (`kind`): the section list (hero, genre chips, category
// controls, continue watching, own list, recently added, one row per visible category, the
// end strip), the row geometry, the genre chips and the category controls. Rows are built
// when a view asks for them (`rowAt`). A row follows the catalogue's `uiRevision`, so a
// rename shows on its card at once.
class MediaTabModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kindWord WRITE setKindWord NOTIFY sectionsChanged)
    Q_PROPERTY(int count READ count NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList orderedNames READ orderedNames NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList genres READ genres NOTIFY genresChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY layoutChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool fixedLayout READ fixedLayout NOTIFY layoutChanged)
    Q_PROPERTY(int stripHeight READ stripHeight NOTIFY layoutChanged)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool controlsShown READ controlsShown WRITE setControlsShown NOTIFY controlsShownChanged)
    Q_PROPERTY(TitleActionsModel *actions READ actions CONSTANT)

public:
    enum Role { SectionRole = Qt::UserRole + 1, TitleRole };
    enum class Section { hero, genres, controls, continueWatching, ownList, recent, category, end };

    static constexpr int kEndStripHeight = 60;

    struct Sources {
        std::function<std::optional<QStringList>(const QString &profileId)> savedCategoryOrder;
        std::function<QSet<QString>(const QString &profileId)> hiddenCategories;
        // The 30 newest titles of the kind, in their order (one of the two, by kind).
        std::function<ChannelList()> recentMovies;
        std::function<SeriesList()> recentSeries;
        std::function<SortMode()> defaultSort;
        std::function<bool(const CatalogItem &)> isFavorite;
        // The card's picture: the best TMDB image of the record, else the title's logo.
        std::function<QString(const std::optional<TmdbContent> &record, const QString &logo)> imageOf;
        // A parental PIN exists; the PIN dialog's answer (false also when dismissed).
        std::function<bool()> hasParentalPin;
        std::function<QCoro::Task<bool>()> verifyPin;
        // The title keys TMDB lists under a genre; an error counts as none.
        std::function<QCoro::Task<QSet<QString>>(int genreId, bool isSeries)> discoverTitleKeys;
        std::function<QString()> language; // the interface language code (genre chip names)
    };
    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        ProfileNotifier *profile = nullptr;
        Navigation *navigation = nullptr;
        TitleIndexKeeper *titleIndex = nullptr; // none: genre keys are computed in place
        Sources sources;
        std::function<void(const QString &title, const QString &message)> showSuccess;
    };

    explicit MediaTabModel(QObject *parent = nullptr); // from the engine's context
    MediaTabModel(MediaKind kind, Dependencies dependencies, QObject *parent = nullptr);
    ~MediaTabModel() override;

    void classBegin() override {}
    void componentComplete() override;

    MediaKind kind() const { return m_kind; }
    QString kindWord() const;
    void setKindWord(const QString &word);
    bool isSeries() const { return m_kind == MediaKind::series; }

    int count() const { return rowCount(); }
    Section sectionAt(int index) const;
    // The section index of the first category row.
    Q_INVOKABLE int firstCategorySection() const;
    // Visible categories in display order.
    QStringList categoryNames() const { return m_visibleNames; }
    // Every category of the kind in the profile's order, hidden ones included: what the sort
    // and show/hide screens list, so that hidden names keep their places and can be shown.
    QStringList orderedNames() const { return m_orderedNames; }
    QVariantList genres() const;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tv);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    bool fixedLayout() const { return m_tvMode || m_width >= 900; }
    int stripHeight() const { return m_tvMode ? 150 : (m_width > 600 ? 260 : 180); }
    // Scrolling layout only; the fixed layout divides the row in eight.
    int cardWidth() const { return m_width > 600 ? 160 : 120; }

    bool busy() const { return m_busy; }
    bool controlsShown() const { return m_controlsShown; }
    void setControlsShown(bool shown);
    TitleActionsModel *actions() const { return m_actions; }

    // The cards of the own-list, recently added or category section `section`.
    Q_INVOKABLE TitleRowModel *rowAt(int section);
    Q_INVOKABLE void openGenre(int genreId);
    Q_INVOKABLE void openSort();
    Q_INVOKABLE void openShowHide();
    // The PIN dialog's answer (false also when it was dismissed).
    Q_INVOKABLE void answerPin(bool verified);

    // The awaitable steps behind the chips and the show/hide button, for tests.
    QCoro::Task<void> filterGenre(int genreId);
    QCoro::Task<void> showHide();
    // The titles a genre chip keeps, in catalogue order.
    CatalogItems genreTitles(int genreId, const QSet<QString> &titleKeys);

    void rebuild();

    // The page last asked for and what it was to receive (a page that does not exist yet
    // is shown as the not-ready page, without them).
    struct PageRequest {
        QString page;
        QVariantMap properties;
    };
    const PageRequest &lastRequest() const { return m_lastRequest; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sectionsChanged();
    void genresChanged();
    void layoutChanged();
    void busyChanged();
    void controlsShownChanged();
    void pinRequested();

private:
    void attach();
    QString profileId() const;
    bool restrictedProfile() const;
    void open(const QString &page, const QVariantMap &properties);
    void openTitle(const TitleRowModel *row, int index);
    bool isRecentRow(const TitleRowModel *row) const;
    void connectRow(TitleRowModel *row);
    TitleRowModel *makeRow(QString title, ChannelList movies, SeriesList series, CatalogItems received, bool sort,
                           QString label = {});
    ChannelList categoryList(const ChannelCategory &category);
    SeriesList categoryList(const SeriesCategory &category);
    void refreshRows();
    static QCoro::Task<void> openBoxes(QPointer<MediaTabModel> self, class CoreContext *core);

    MediaKind m_kind = MediaKind::movies;
    Dependencies m_deps;
    bool m_fromContext = false;
    ChannelState m_state;
    // Own list and recently added, as the kind's lists; null when empty.
    ChannelList m_ownMovies;
    SeriesList m_ownSeries;
    ChannelList m_recentMovies;
    SeriesList m_recentSeries;
    std::vector<const ChannelCategory *> m_movieCategories; // visible, in display order
    std::vector<const SeriesCategory *> m_seriesCategories;
    QStringList m_visibleNames;
    QStringList m_orderedNames;
    // Each category's titles as a list of their own, kept per published category map so
    // that SortMemo finds the same list object at every rebuild.
    std::weak_ptr<const void> m_listsOf;
    QHash<QString, ChannelList> m_movieLists;
    QHash<QString, SeriesList> m_seriesLists;
    QHash<int, TitleRowModel *> m_rows;
    ShownLibrary m_library;
    SortMode m_sort = SortMode::defaultOrder;
    bool m_tvMode = false;
    double m_width = 1280;
    bool m_busy = false;
    bool m_controlsShown = true;
    TitleActionsModel *m_actions = nullptr;
    std::unique_ptr<PendingAnswer> m_pin;
    PageRequest m_lastRequest;
    std::shared_ptr<Box> m_sortOrders;
    std::shared_ptr<Box> m_favorites;
};
