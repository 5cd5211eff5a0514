/*
 * Presents the playlists of a box as a flat, read-only list model. The box arrives through the
 * constructor or, for a model made in QML, from the application context on completion; both routes
 * end in attach, which subscribes to changes and loads the rows. Every change rebuilds the whole
 * list from the box, while the selection is held apart as a key and compared when a view asks for
 * it.
 */
#include "widgets/dialogs/playlist_selector_model.h"

#include "app_context.h"
#include "profiles/playlist_entry.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

#include <algorithm>

using namespace Qt::StringLiterals;

PlaylistSelectorModel::PlaylistSelectorModel(QObject *parent) : QAbstractListModel(parent) { m_fromContext = true; }

PlaylistSelectorModel::PlaylistSelectorModel(std::shared_ptr<Box> playlists, QString playlistsFolder, QObject *parent)
    : QAbstractListModel(parent)
{
    attach(std::move(playlists), std::move(playlistsFolder));
}

// Dropped here because the QObject base would disconnect only after m_rows and the other members
// are destroyed.
PlaylistSelectorModel::~PlaylistSelectorModel() { disconnect(m_watch); }

void PlaylistSelectorModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    BoxStore &store = context->core().boxStore();
    attach(store.openedBox(Storage::Boxes::playlists.name), store.home() + u"/playlists"_s);
}

void PlaylistSelectorModel::attach(std::shared_ptr<Box> playlists, QString folder)
{
    // The old box may live on with other owners, and its changes would otherwise still trigger
    // reloads. On the first call the connection is empty and this does nothing.
    disconnect(m_watch);
    m_playlists = std::move(playlists);
    m_folder = std::move(folder);
    if (m_playlists)
        m_watch = connect(m_playlists.get(), &Box::entryChanged, this, &PlaylistSelectorModel::reload);
    // Also runs for a null box, which leaves the list empty.
    reload();
}

void PlaylistSelectorModel::reload()
{
    QList<Row> rows;
    if (m_playlists) {
        QStringList keys = m_playlists->keys();
        // QString compares by UTF-16 code unit, so "10" sorts before "9" and "Z" before "a".
        std::sort(keys.begin(), keys.end());
        for (const QString &key : keys) {
            const QCborValue value = m_playlists->get(key);
            // Only maps are entries; anything else in the box is not offered.
            if (!value.isMap())
                continue;
            const QCborMap entry = value.toMap();
            Row row;
            row.id = key;
            row.title = PlaylistRecord::displayName(entry, key);
            const bool xtream = PlaylistRecord::kindOf(entry) == PlaylistRecord::Kind::xtream;
            row.kindLabel = xtream ? u"Xtream"_s : u"M3U"_s;
            // An Xtream row keeps the default onDevice of true. An M3U row whose URL is missing or
            // not a string becomes false.
            if (!xtream) {
                const QCborValue url = entry.value(Storage::PlaylistEntry::m3uUrl);
                row.onDevice = url.isString()
                               && PlaylistRecord::locate(url.toString(), m_folder)
                                      != PlaylistRecord::Location::notOnDevice;
            }
            rows.append(row);
        }
    }
    // The rows are complete before the reset begins, so views never see a partial list. The
    // selection survives the reset since it is a key, not a row number.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit countChanged();
}

void PlaylistSelectorModel::setSelectedKey(const QString &key)
{
    if (m_selectedKey == key)
        return;
    m_selectedKey = key;
    // Both the old and the new choice may change, so the full range is announced. An empty list
    // has no valid last index to pass.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    emit selectedKeyChanged();
}

int PlaylistSelectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlaylistSelectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case PlaylistIdRole:
        return row.id;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case KindLabelRole:
        return row.kindLabel;
    case SelectedRole:
        // An empty key means no choice and marks no row, not even one whose id is empty.
        return !m_selectedKey.isEmpty() && row.id == m_selectedKey;
    case OnDeviceRole:
        return row.onDevice;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistSelectorModel::roleNames() const
{
    return {{PlaylistIdRole, "playlistId"},
            {TitleRole, "title"},
            {KindLabelRole, "kindLabel"},
            {SelectedRole, "selected"},
            {OnDeviceRole, "onDevice"}};
}
