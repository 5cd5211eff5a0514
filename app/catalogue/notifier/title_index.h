#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/search/search_index.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ChannelNotifier;
class OneShot;

// The comparison keys of every movie and series of one published catalogue, computed once
// per catalogue in a worker so that genre chips, search, detail pages and people pages
// never clean a title on the UI thread. Per title: the cleaned key (the title cleaned of
// playlist decorations, Turkish-lower-cased and folded: what detail and people pages
// compare), the cheap key (letters and digits only), the genre key (GenreResolver::keyOf)
// and the year (the year field's first four characters, else one found in the name).
// Texts are kept in UTF-8 in one block, with one offset per text: 140,000 titles take a
// few megabytes instead of three QStrings each.
//
// Positions are those of `allChannels` and `allSeries`. Items of `allChannels` that are
// not movies carry empty keys.
class TitleIndex {
public:
    // Builds the index of these very lists. Pure: runs in a worker.
    static TitleIndex build(const ChannelList &channels, const SeriesList &series);

    // Whether the index was built from exactly these lists (by identity).
    bool covers(const ChannelList &channels, const SeriesList &series) const;

    int channelCount() const { return m_channelCount; }
    int seriesCount() const { return m_seriesCount; }

    QByteArrayView movieCleanedKey(int position) const { return text(movieSlot(position), kCleaned); }
    QByteArrayView movieCheapKey(int position) const { return text(movieSlot(position), kCheap); }
    QByteArrayView movieGenreKey(int position) const { return genreText(movieSlot(position)); }
    int movieYear(int position) const { return yearOf(movieSlot(position)); } // 0: none

    QByteArrayView seriesCleanedKey(int position) const { return text(seriesSlot(position), kCleaned); }
    QByteArrayView seriesCheapKey(int position) const { return text(seriesSlot(position), kCheap); }
    QByteArrayView seriesGenreKey(int position) const { return genreText(seriesSlot(position)); }
    int seriesYear(int position) const { return yearOf(seriesSlot(position)); }

    // Bytes held by the index (block, offsets, years, flags), the search forms apart.
    qsizetype memoryBytes() const;

    // The names of every live channel, movie and series in the forms search compares.
    const SearchIndex &searchForms() const { return m_search; }

    // The movies (or series) a title's other sources are sought among, by their cheap keys
    // against the title's cheap key `cheapKey`: those whose key begins with its first six
    // characters (all of it when shorter), and those whose key, cut to six characters, begins
    // it. Positions in catalogue order; titles with an empty key are never among them.
    // Found through the keys kept sorted, not by a pass over the catalogue.
    std::vector<int> movieSourceCandidates(QByteArrayView cheapKey) const;
    std::vector<int> seriesSourceCandidates(QByteArrayView cheapKey) const;

    // The keys of one title, as the index computes them (for callers that key a single name).
    static QString cleanedKeyOf(const QString &name);
    static QString cheapKeyOf(const QString &name);
    static QString genreKeyOf(const QString &name);
    static int yearOf(const std::optional<QString> &yearField, const QString &name);

    // A set of genre title keys in the index's storage form, for lookups without decoding.
    static QSet<QByteArray> utf8Keys(const QSet<QString> &keys);

private:
    enum Field { kCleaned = 0, kCheap = 1, kGenre = 2, kFields = 3 };
    int movieSlot(int position) const { return position; }
    int seriesSlot(int position) const { return m_channelCount + position; }
    QByteArrayView text(int slot, Field field) const;
    QByteArrayView genreText(int slot) const;
    int yearOf(int slot) const { return m_years[size_t(slot)]; }
    void append(const QString &name, const std::optional<QString> &year);
    void appendEmpty();
    void sortCheapKeys();
    std::vector<int> sourceCandidates(const std::vector<quint32> &sorted, int slotBase, QByteArrayView cheapKey) const;

    // The lists it was built from; held so that identity cannot be mistaken for a later
    // list at the same address. The keeper drops its index at the next publish.
    std::shared_ptr<const void> m_channels;
    std::shared_ptr<const void> m_series;
    int m_channelCount = 0;
    int m_seriesCount = 0;
    QByteArray m_block;
    std::vector<quint32> m_offsets{0}; // kFields per slot, each the end of its text
    std::vector<qint16> m_years;
    // The genre key equals the cleaned key for almost every title: then it is not stored.
    std::vector<bool> m_genreSame;
    // The slots of the titles with a non-empty cheap key, ordered by that key (bytewise,
    // which keeps every key's prefixes together), movies and series apart.
    std::vector<quint32> m_moviesByCheap;
    std::vector<quint32> m_seriesByCheap;
    SearchIndex m_search;
};

// Keeps the title index of the published catalogue: each publish of new movie or series
// lists starts one build in a worker; a build that finishes after another publish is
// dropped. UI thread only.
class TitleIndexKeeper : public QObject {
    Q_OBJECT
public:
    explicit TitleIndexKeeper(ChannelNotifier &notifier, QObject *parent = nullptr);
    ~TitleIndexKeeper() override;

    // The index of the published lists, or null while it is being built.
    std::shared_ptr<const TitleIndex> current() const;
    // The index of the published lists, once built (null when the keeper goes first).
    QCoro::Task<std::shared_ptr<const TitleIndex>> ready();

    int buildCount() const { return m_builds; }

signals:
    void indexReady();

private:
    void follow();
    QCoro::Task<void> buildFor(ChannelList channels, SeriesList series, quint64 generation);

    ChannelNotifier &m_notifier;
    ChannelList m_channels;
    SeriesList m_series;
    quint64 m_generation = 0;
    std::shared_ptr<const TitleIndex> m_index;
    std::shared_ptr<OneShot> m_built;
    int m_builds = 0;
};
