#pragma once

#include "catalogue/channel.h"
#include "guide/epg_program.h"
#include "playback/quick_select.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>


// The category column of the quick-select panel: one row of fixed height per category.
class QuickSelectCategoryList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, CountRole, ActiveRole };

    explicit QuickSelectCategoryList(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows of `categories`; only the active flag changes when the names stay the same.
    void show(const QuickSelect::Categories &categories);

private:
    struct Row {
        QString name;
        int count = 0;
    };
    std::vector<Row> m_rows;
    int m_active = -1;
};

// The item list of the quick-select panel: channel rows of a live session, or the episode
// rows and season headers of any other. Rows are read as the view scrolls them in; the
// guide is asked for a channel's programme only then, once per row, at the time the list
// was shown.
class QuickSelectRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "channel", "episode" or "header"
        RowHeightRole,
        ItemIndexRole, // the index in the shown list; -1 for a header
        CurrentRole,
        TitleRole,
        ImageRole,
        NumberRole,            // a channel's catalogue number as text; empty: none
        ProgrammeTitleRole,    // empty: none on air
        ProgrammeProgressRole, // 0..1; -1: no bar
        SeasonRole,            // a header's season
        NumberLabelRole,       // "Episode 3", or the readable name
        EpisodeNameRole,       // empty: none
        ProgressRole,
        WatchedRole,
        TrailingRole,          // "11 min left", "90 min"; empty: none
        TrailingAccentRole,    // the trailing text in the accent colour (some progress)
    };

    // What a row needs beyond the item itself.
    struct Sources {
        const ProgramGuide *guide = nullptr;
        // The catalogue's number of a live channel; 0: none.
        std::function<int(const M3UChannel &)> numberOf;
        // Watched position and length in ms of an item (0 when unknown).
        std::function<std::pair<qint64, qint64>(const M3UChannel &)> progressOf;
    };

    explicit QuickSelectRowList(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setSources(Sources sources) { m_sources = std::move(sources); }
    // Shows `items` as channel rows (live) or episode rows; `current` is the index of the
    // playing item in `items` (-1: none); `nowMs` is the time the programmes are taken at.
    void show(QList<M3UChannel> items, bool live, int current, qint64 nowMs);
    // The row of the item at `itemIndex` (-1 when it has none).
    int rowOfItem(int itemIndex) const;
    // The item index of a row; -1 for a header or a row outside the list.
    int itemOfRowIndex(int row) const;
    bool live() const { return m_live; }
    const QList<QuickSelect::Row> &episodeRows() const { return m_episodeRows; }

    // The programme on air at `nowMs` among `programmes` (oldest first): the first whose end
    // lies after it, unless one starting after it comes first. Share past in 0..1 for a
    // programme at least a second long, else -1.
    struct OnAir {
        QString title;
        double progress = -1;
    };
    static std::optional<OnAir> onAir(const QList<EpgProgram> &programmes, qint64 nowMs);

private:
    const M3UChannel *itemOfRow(int row) const;
    const std::optional<OnAir> &programmeOf(int row) const;

    Sources m_sources;
    QList<M3UChannel> m_items;
    QList<QuickSelect::Row> m_episodeRows;
    bool m_live = false;
    int m_current = -1;
    qint64 m_nowMs = 0;
    // Per channel row: asked yet, and the answer.
    mutable std::vector<char> m_asked;
    mutable std::vector<std::optional<OnAir>> m_programmes;
};
