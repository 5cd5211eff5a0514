#pragma once

#include "catalogue/channel_action_helper.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;
class ProfileNotifier;

// The rows of an action sheet: icon, accent colour, label, optional subtitle, whether the
// row takes the first focus (TV mode).
class ActionTileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("tiles come from the item actions")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int focusRow READ focusRow NOTIFY countChanged)

public:
    enum Role { IconRole = Qt::UserRole + 1, AccentRole, LabelRole, SubtitleRole, AutofocusRole };
    struct Tile {
        QString action; // what a tap does: "favorite", "rename", "group", "record", "create" or a group id
        QString icon;   // a glyph of the icon font
        QColor accent;
        QString label;
        QString subtitle;
        bool autofocus = false;
        bool operator==(const Tile &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setTiles(QList<Tile> tiles);
    const QList<Tile> &tiles() const { return m_tiles; }
    int count() const { return int(m_tiles.size()); }
    // The row that takes the first focus; 0 when none asks for it.
    int focusRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Tile> m_tiles;
};

// The menu of actions for one catalogue item, opened by a long press, a held select key or
// a right click on its card: favourite, rename, add to a custom group (or a new one), and
// for a live channel start or stop its recording. What the sheet shows is taken when it
// opens; a change while it is open shows the next time. The view opens the popups the
// signals ask for and hands their answers back.
class ItemActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the item actions come from the screen's model")
    Q_PROPERTY(QString title READ title NOTIFY opened)
    Q_PROPERTY(ActionTileModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(ActionTileModel *groups READ groups CONSTANT)

public:
    using Item = ChannelActionHelper::Item;
    struct Dependencies {
        ChannelNotifier *channels = nullptr; // display names, renames, custom groups
        ProfileNotifier *profile = nullptr;  // the profile whose favourites change
        // Box `favorites` once open; none: the favourite row changes nothing.
        std::function<Box *()> favorites;
        // Live recordings by channel URL (the download service's).
        std::function<bool(const QString &url)> isRecording;
        std::function<QCoro::Task<bool>(M3UChannel channel)> startRecording;
        std::function<void(const QString &url)> stopRecording;
        std::function<void(const QString &title, const QString &message)> showSuccess;
        std::function<void(const QString &title, const QString &message)> showError;
    };

    explicit ItemActionsModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ItemActionsModel() override;

    // A screen built by the engine learns its services after construction.
    void setDependencies(Dependencies dependencies) { m_deps = std::move(dependencies); }

    // Takes the item's state now and asks the view to show the sheet.
    void openFor(Item item);

    QString title() const { return m_title; }
    ActionTileModel *tiles() const { return m_tiles; }
    ActionTileModel *groups() const { return m_groups; }
    const std::optional<Item> &item() const { return m_item; }

    // A row of the action sheet was chosen (the view has closed the sheet).
    Q_INVOKABLE void choose(int row);
    // A row of the group sheet was chosen: the first creates a new group.
    Q_INVOKABLE void chooseGroup(int row);
    // The rename dialog's Save: stores the text as the item's name (blank: back to the
    // playlist's name). Not awaited.
    Q_INVOKABLE void saveName(const QString &text);
    // The create-group dialog's Create: false (the dialog stays) for a blank name;
    // otherwise creates the group and adds the item to it.
    Q_INVOKABLE bool createGroup(const QString &name);

    // The awaitable steps behind the rows, for tests.
    QCoro::Task<void> toggleRecording();
    QCoro::Task<void> addToGroup(QString groupId);
    QCoro::Task<void> createGroupAndAdd(QString name);

signals:
    void opened();
    void groupSheetRequested();
    void renameRequested(const QString &currentName);
    void createGroupRequested();

protected:
    // Whether the sheet offers the row of `action` ("favorite", "rename", "group", "record").
    virtual bool offers(const QString &action) const
    {
        Q_UNUSED(action);
        return true;
    }

private:
    void toggleFavorite();
    void openGroupSheet();
    QCoro::Task<void> addKeyToGroup(QString groupId, QString key);
    void success(const QString &title, const QString &message) const;

    Dependencies m_deps;
    ActionTileModel *m_tiles;
    ActionTileModel *m_groups;
    std::optional<Item> m_item;
    QString m_title;
};
