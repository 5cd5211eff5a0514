#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <functional>
#include <QtQml/qqmlregistration.h>

// The selected season's episodes as a list for the tiles of the scrolling layout and the
// cards of the episode rail. Rows are not stored: each field is asked of the page when a
// delegate reads it, so only the tiles in view cost anything. A season switch resets the
// list, or, for views that keep their delegates, turns the rows into the new season's in
// place; a change of progress or TMDB data redraws the rows in place.
class EpisodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the series page owns its episode list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        PositionRole = Qt::UserRole + 1, // 0-based position in the season
        NumberRole,                      // position + 1, the badge
        LabelRole,                       // "Episode <n>"
        TitleRole,                       // the TMDB episode title, or ""
        TitleLineRole,                   // "Episode <n> · <title>"
        SubtitleRole,                    // the rail card's date and running time
        OverviewRole,                    // TMDB overview, else the plot, else ""
        PlotRole,                        // the tile's plot, or ""
        DurationRole,                    // "<text> min", or ""
        ImageRole,                       // the thumbnail's address, or ""
        ProgressRole,                    // 0..1
        ShowsBarRole,                    // position and duration both above 0
        WatchedRole,
        StartedRole,
        NameRole,             // the playlist's episode name
        DownloadStateRole,    // the download button's state (DetailDownloads::buttonState)
        DownloadProgressRole, // its ring's progress, 0..1
    };
    Q_ENUM(Role)

    using Field = std::function<QVariant(int row, int role)>;
    explicit EpisodeListModel(Field field, QObject *parent = nullptr);

    int count() const { return m_count; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new list of `count` rows (another season): the views rebuild.
    void reset(int count);
    // A new list of `count` rows whose views keep the delegates they made: the rows beyond
    // `count` are removed, the missing ones added at the end, and those kept redraw with
    // their new contents.
    void replace(int count);
    // The same rows with new contents: the views redraw what they show.
    void refresh();
    // The same rows with new values of `roles` only (the download buttons).
    void refreshRoles(const QList<int> &roles);

signals:
    void countChanged();

private:
    Field m_field;
    int m_count = 0;
};
