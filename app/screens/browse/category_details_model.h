#pragma once

#include "catalogue/channel_state.h"
#include "screens/browse/category_page_rules.h"
#include "storage/sort_mode.h"
#include "ui/catalog_ref.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class Clock;
class ItemActionsModel;
class Navigation;

// The see-all page of one list of catalogue items: the grid of its cards in the page's order
// (a saved item order first, then the chosen sort), the chips the page offers, the total
// line, the sort sheet's rows and the grid's up key. The caller hands the list (a CatalogRef)
// and names the page's kind. Roles: name, image, favorite, rating (text, "" for none),
// progress (whole percent, -1 for none; channels only).
class CategoryDetailsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY pageChanged)
    Q_PROPERTY(CatalogRef items READ items WRITE setItems NOTIFY pageChanged)
    Q_PROPERTY(bool isSeries READ isSeries WRITE setIsSeries NOTIFY pageChanged)
    Q_PROPERTY(QString kind READ kindWord WRITE setKindWord NOTIFY pageChanged)
    Q_PROPERTY(bool live READ live NOTIFY pageChanged)
    Q_PROPERTY(bool liveGrid READ liveGrid NOTIFY listChanged)
    Q_PROPERTY(bool favoritesPage READ favoritesPage NOTIFY pageChanged)
    Q_PROPERTY(bool showGuide READ showGuide NOTIFY pageChanged)
    Q_PROPERTY(bool showOrder READ showOrder NOTIFY pageChanged)
    Q_PROPERTY(bool showSort READ showSort NOTIFY pageChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(int sortMode READ sortModeIndexValue NOTIFY sortChanged)
    Q_PROPERTY(ItemActionsModel *actions READ actions CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, ImageRole, FavoriteRole, RatingRole, ProgressRole };

    struct Dependencies {
        Navigation *navigation = nullptr;
        std::function<QString()> profileId; // "default" without a profile
        // The boxes the page follows; any may be null (nothing saved, no marks, no progress).
        Box *sortOrders = nullptr;
        Box *favorites = nullptr;
        Box *history = nullptr;
        Box *durations = nullptr;
        // The live favourites of a profile from box `favorites` (with current credentials).
        std::function<ChannelList(const QString &profileId)> liveFavorites;
        std::function<void(std::vector<M3UChannel> channels, int index)> play;
        std::function<QString(const CatalogItem &)> nameOf;   // display name
        std::function<QString(const CatalogItem &)> imageOf;  // a cached picture address
        std::function<QString(const CatalogItem &)> ratingOf; // "" for none
        // The order of a list under a sort mode, as positions in it.
        std::function<std::vector<size_t>(SortMode, const std::vector<const M3UChannel *> &)> sortChannels;
        std::function<std::vector<size_t>(SortMode, const std::vector<const TVSeries *> &)> sortSeries;
        SortMode defaultMovieSort = SortMode::defaultOrder;
        SortMode defaultSeriesSort = SortMode::defaultOrder;
        const Clock *clock = nullptr;
        QString favoriteChannelsText; // the current language's texts the title fallback compares
        QString recentlyAddedText;
    };

    explicit CategoryDetailsModel(QObject *parent = nullptr); // from the engine's context
    CategoryDetailsModel(Dependencies dependencies, QObject *parent = nullptr);
    ~CategoryDetailsModel() override;

    void classBegin() override {}
    void componentComplete() override;
    // Chooses the initial sort and builds the list (after the page's inputs are set).
    void start();

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    CatalogRef items() const { return m_items; }
    void setItems(const CatalogRef &items) { m_items = items; }
    bool isSeries() const { return m_isSeries; }
    void setIsSeries(bool series) { m_isSeries = series; }
    QString kindWord() const { return CategoryPageRules::wordOf(kind()); }
    void setKindWord(const QString &word) { m_givenKind = CategoryPageRules::kindFromWord(word); }
    CategoryPageKind kind() const;
    bool live() const;
    bool liveGrid() const;
    bool favoritesPage() const { return kind() == CategoryPageKind::favorites; }
    bool showGuide() const { return CategoryPageRules::chipsFor(kind(), live()).guide; }
    bool showOrder() const { return CategoryPageRules::chipsFor(kind(), live()).order; }
    bool showSort() const { return CategoryPageRules::chipsFor(kind(), live()).sort; }
    int count() const { return rowCount(); }
    SortMode sortMode() const { return m_sort; }
    int sortModeIndexValue() const { return int(sortModeIndex(m_sort)); }
    ItemActionsModel *actions() const { return m_actions; }
    // The key the item order is saved under: "__favorites__" on the favourites page.
    QString orderKey() const;
    // The shown list, in display order.
    const std::vector<CatalogItem> &shown() const;
    int sortRuns() const { return m_sortRuns; }

    Q_INVOKABLE int columnsFor(double width) const { return CategoryPageRules::columns(width); }
    Q_INVOKABLE void chooseSort(int mode);
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void showActions(int index);
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void openReorder();
    // The grid's up key: {action: "ignore"|"swallow"|"moveFocus"|"scroll", offset, durationMs}.
    Q_INVOKABLE QVariantMap upKey(bool isRepeat, bool hasFocus, bool canMoveUp, double offset, double maxOffset);

    struct PageRequest {
        QString page;
        QVariantMap properties;
    };
    const PageRequest &lastRequest() const { return m_lastRequest; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void pageChanged();
    void listChanged();
    void sortChanged();

private:
    void follow();
    void invalidate();
    void ensureSorted() const;
    CatalogItems baseItems() const;
    QString progressKeyOf(int row) const;
    void open(const QString &page, const QVariantMap &properties);
    static QCoro::Task<void> openBoxes(QPointer<CategoryDetailsModel> self, class CoreContext *core);

    Dependencies m_deps;
    bool m_fromContext = false;
    bool m_started = false;
    QString m_title;
    CatalogRef m_items;
    bool m_isSeries = false;
    std::optional<CategoryPageKind> m_givenKind;
    SortMode m_sort = SortMode::defaultOrder;
    // The sorted list and what keeps its items alive; empty when it must be computed again.
    mutable CatalogItems m_sorted;
    mutable int m_sortRuns = 0;
    mutable QHash<QString, int> m_rowOfProgressKey;
    UpKeyPager m_pager;
    ItemActionsModel *m_actions = nullptr;
    PageRequest m_lastRequest;
    std::vector<std::shared_ptr<Box>> m_heldBoxes;
};
