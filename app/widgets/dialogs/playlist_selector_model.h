#pragma once

#include <QAbstractListModel>
#include <QCborMap>
#include <QMetaObject>
#include <QQmlParserStatus>
#include <memory>
#include <QtQml/qqmlregistration.h>

class Box;

// The rows of the inline playlist picker: every entry of box `playlists` in ascending key
// order, following the box. A row's title is the entry's name (its id when it has none);
// its kind label is "Xtream" or "M3U"; `selected` marks the caller's choice, which the
// picker does not keep itself; `onDevice` is false for a local file this installation does
// not hold. Roles: playlistId, title, kindLabel, selected, onDevice.
class PlaylistSelectorModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PlaylistIdRole = Qt::UserRole + 1, TitleRole, KindLabelRole, SelectedRole, OnDeviceRole };

    explicit PlaylistSelectorModel(QObject *parent = nullptr);
    PlaylistSelectorModel(std::shared_ptr<Box> playlists, QString playlistsFolder, QObject *parent = nullptr);
    ~PlaylistSelectorModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString selectedKey() const { return m_selectedKey; }
    void setSelectedKey(const QString &key);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void selectedKeyChanged();
    void countChanged();

private:
    struct Row {
        QString id;
        QString title;
        QString kindLabel;
        bool onDevice = true;
    };
    void attach(std::shared_ptr<Box> playlists, QString folder);
    void reload();

    bool m_fromContext = false;
    std::shared_ptr<Box> m_playlists;
    QString m_folder;
    QMetaObject::Connection m_watch;
    QList<Row> m_rows;
    QString m_selectedKey;
};
