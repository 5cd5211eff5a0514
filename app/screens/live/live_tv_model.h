#pragma once

#include "catalogue/channel_state.h"
#include "screens/actions/item_actions_model.h"
#include "screens/live/live_tv_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class CoreContext;
class ChannelNotifier;
class Navigation;
class ProfileNotifier;
class QQuickItem;

// The cards of one channel row: the row's whole list (the player, see-all and reorder get
// it all), at most `cap` cards. Roles: name, image (a cached picture address), number (0:
// none), rec, favorite. `title` names the row's category as stored (the pages it opens
// look it up by that); `label` is what the row shows.
class ChannelRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("rows come from the live TV tab")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, ImageRole, NumberRole, RecRole, FavoriteRole };

    // `owner` keeps `items` alive when they are not the catalogue's own.
    ChannelRowModel(QString title, std::vector<const M3UChannel *> items, int cap, const ChannelState &state,
                    std::shared_ptr<const void> owner = {}, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString label() const { return m_label.isNull() ? m_title : m_label; }
    void setLabel(QString label) { m_label = std::move(label); }
    int count() const { return rowCount(); }
    int total() const { return int(m_items.size()); }
    const std::vector<const M3UChannel *> &items() const { return m_items; }
    // What keeps the items alive: the catalogue's list, or the row's own.
    ItemOwners owners() const { return {m_state.allChannels, m_owner}; }

    // The REC corner follows the downloads list; the heart the favourites.
    void setRecordingIds(const QSet<QString> *ids);
    void setFavoriteUrls(const QSet<QString> *urls);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void activate(int index) { emit activated(index); }
    // A long press, held select or right click on card `index`: its action sheet.
    Q_INVOKABLE void showActions(int index) { emit actionsRequested(index); }
    Q_INVOKABLE void seeAll() { emit seeAllRequested(); }
    Q_INVOKABLE void reorder() { emit reorderRequested(); }

signals:
    void activated(int index);
    void actionsRequested(int index);
    void seeAllRequested();
    void reorderRequested();

private:
    QString m_title;
    QString m_label;
    std::vector<const M3UChannel *> m_items;
    int m_cap;
    ChannelState m_state; // keeps the items alive; gives the numbers
    std::shared_ptr<const void> m_owner;
    const QSet<QString> *m_recording = nullptr;
    const QSet<QString> *m_favorites = nullptr;
};

// The Live TV tab: the header's actions, the recently watched and favourite rows, and one
// lazily built row per visible live category in the profile's order. `categories` is a list
// of names; a view asks `rowAt(i)` for a row's cards only when it shows that row. Rows show
// their category's shown name (trimmed, the fallback group in the interface language);
// saved orders and the pages a row opens keep the stored name.
class LiveTvModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(bool hasCategories READ hasCategories NOTIFY rowsChanged)
    // Every live category in the profile's order, hidden ones included (the sort page's list).
    Q_PROPERTY(QStringList orderedNames READ orderedNames NOTIFY rowsChanged)
    Q_PROPERTY(ChannelRowModel *favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(ChannelRowModel *recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(int cardExtent READ cardExtent NOTIFY layoutChanged)
    Q_PROPERTY(int stripHeight READ stripHeight NOTIFY layoutChanged)
    Q_PROPERTY(int artSize READ artSize NOTIFY layoutChanged)
    Q_PROPERTY(ItemActionsModel *actions READ actions CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, TotalRole, OrderTipRole };

    struct Sources {
        std::function<QStringList(const QString &profileId)> savedCategoryOrder;
        std::function<QSet<QString>(const QString &profileId)> hiddenCategories;
        std::function<QStringList(const QString &profileId, const QString &category)> savedChannelOrder;
        // The profile's favourite live channels (saved order) and its recently watched ones
        // (newest first); the tab removes hidden groups and caps the recent ones at 20.
        std::function<ChannelList(const ChannelState &, const QString &profileId)> favoriteLive;
        std::function<ChannelList(const ChannelState &, const QString &profileId)> recentLive;
    };
    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        ProfileNotifier *profile = nullptr;
        Navigation *navigation = nullptr;
        Sources sources;
        std::function<void(std::vector<M3UChannel> channels, int index)> play;
        std::function<void(const QString &title, const QString &message)> showInfo;
        ItemActionsModel::Dependencies actions; // the cards' action sheet
    };

    explicit LiveTvModel(QObject *parent = nullptr); // from the engine's context
    LiveTvModel(Dependencies dependencies, QObject *parent = nullptr);
    ~LiveTvModel() override;

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return rowCount(); }
    bool hasCategories() const { return !m_categories.visible.empty(); }
    QStringList orderedNames() const { return m_categories.ordered; }
    const LiveTv::Categories &categories() const { return m_categories; }
    ChannelRowModel *favorites() const { return m_favorites; }
    ChannelRowModel *recent() const { return m_recent; }
    ItemActionsModel *actions() const { return m_actions; }
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    bool wide() const { return m_width > 600; }
    int cardExtent() const { return wide() ? 158 : 124; }
    int stripHeight() const { return wide() ? 200 : 150; }
    int artSize() const { return wide() ? 130 : 96; }

    // The cards of category row `row`, built on first use and kept until the rows change.
    Q_INVOKABLE ChannelRowModel *rowAt(int row);
    // Recordings in progress: the URLs of the downloads list's items with status "recording".
    void setRecordingIds(QSet<QString> urls);
    void setFavoriteUrls(QSet<QString> urls);

    Q_INVOKABLE void openMultiview();
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void showRecentLiveChannels();
    Q_INVOKABLE void openCustomGroups();
    Q_INVOKABLE void openCategoryOrder();
    Q_INVOKABLE static QString orderTip(const QString &name);

    // Rebuilds the rows from the catalogue, the profile and the saved orders.
    void rebuild();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void favoritesChanged();
    void recentChanged();
    void layoutChanged();

private:
    void attach();
    LiveTv::ProfileView profileView() const;
    void rebuildLists();
    void connectRow(ChannelRowModel *row, const QString &orderKey);
    void open(const QString &page, const QVariantMap &properties = {});

    Dependencies m_deps;
    bool m_fromContext = false;
    ChannelState m_state;
    LiveTv::Categories m_categories;
    LiveTv::OrderedMemo m_memo;
    QHash<int, ChannelRowModel *> m_rows; // children, built on demand
    ChannelRowModel *m_favorites = nullptr;
    ChannelRowModel *m_recent = nullptr;
    QSet<QString> m_recordingIds;
    QSet<QString> m_favoriteUrls;
    struct Boxes {
        std::shared_ptr<Box> sortOrders;
        std::shared_ptr<Box> favorites;
        std::shared_ptr<Box> historyTimes;
    };
    static QCoro::Task<void> openBoxes(QPointer<LiveTvModel> self, CoreContext *core, std::shared_ptr<Boxes> boxes);
    static QCoro::Task<void> followRecordings(QPointer<LiveTvModel> self, CoreContext *core);
    ItemActionsModel *m_actions = nullptr;
    std::shared_ptr<Boxes> m_boxes;
    double m_width = 1280;
};
