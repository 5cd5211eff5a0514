#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/categories/custom_group.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <functional>
#include <vector>
#include <QtQml/qqmlregistration.h>

class ChannelNotifier;
class Navigation;

// The user's custom groups, sorted by name compared in lower case (so "Alpha", "alpha2",
// "beta"), rebuilt whenever the catalogue raises `uiRevision`. Roles: groupId, name, type,
// count (every stored entry, resolved or not).
class CustomGroupsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY groupsChanged)

public:
    enum Role { GroupIdRole = Qt::UserRole + 1, NameRole, TypeRole, CountRole };

    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        Navigation *navigation = nullptr;
    };

    explicit CustomGroupsModel(QObject *parent = nullptr); // from the engine's context
    CustomGroupsModel(Dependencies dependencies, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return rowCount(); }
    const std::vector<CustomGroup> &groups() const { return m_groups; }

    // False (and nothing stored) when the trimmed name is empty.
    Q_INVOKABLE bool createGroup(const QString &name, const QString &type);
    Q_INVOKABLE void deleteGroup(const QString &groupId);
    Q_INVOKABLE void openGroup(int index);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void groupsChanged();

private:
    void attach();
    void rebuild();

    Dependencies m_deps;
    bool m_fromContext = false;
    qint64 m_revision = -1;
    std::vector<CustomGroup> m_groups;
};

// The titles of one custom group in stored order, resolved against the catalogue: channels
// by item key (an entry stored as a full stream URL by an older version resolves too), then
// series by `seriesId`, else name. Entries that no longer resolve are counted and can be
// removed together. Roles: name, image (the title's logo), isSeries.
class GroupContentModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(int count READ count NOTIFY contentChanged)
    Q_PROPERTY(int storedCount READ storedCount NOTIFY contentChanged)
    Q_PROPERTY(int unavailableCount READ unavailableCount NOTIFY contentChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, ImageRole, IsSeriesRole };

    struct Dependencies {
        ChannelNotifier *channels = nullptr;
        Navigation *navigation = nullptr;
        std::function<void(std::vector<M3UChannel> channels, int index)> play;
        std::function<QString(const QString &logo)> imageOf;
    };

    explicit GroupContentModel(QObject *parent = nullptr); // from the engine's context
    GroupContentModel(Dependencies dependencies, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &id);
    QString title() const { return m_group.name; }
    int count() const { return rowCount(); }
    int storedCount() const { return int(m_group.items.size()); }
    int unavailableCount() const { return int(m_unavailable.size()); }
    QStringList unavailableEntries() const { return m_unavailable; }

    Q_INVOKABLE int columnsFor(double width) const;
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void removeUnavailable();

    struct PageRequest {
        QString page;
        QVariantMap properties;
    };
    const PageRequest &lastRequest() const { return m_lastRequest; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void contentChanged();

private:
    void attach();
    void rebuild();
    QString rawKeyOf(int index) const;
    void open(const QString &page, const QVariantMap &properties);

    Dependencies m_deps;
    bool m_fromContext = false;
    QString m_groupId;
    CustomGroup m_group;
    ChannelList m_channels; // what the shown items point into
    SeriesList m_series;
    std::vector<CatalogItem> m_shown;
    QStringList m_unavailable;
    PageRequest m_lastRequest;
};
