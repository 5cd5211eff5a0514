#pragma once

#include "platform/field_table.h"

#include <QCborMap>
#include <QList>
#include <QMap>
#include <QString>
#include <QtCore/qtypeinfo.h>
#include <optional>

// The kind of a catalogue item, persisted by its index.
enum class StreamType : quint8 { live = 0, movie = 1, series = 2 };

// One playable item of any kind: a live channel, a movie or one episode of a series.
// Immutable; its item key is computed once when it is built and kept on it, since every
// categorisation, favourite and history lookup asks for it. Memory-lean for catalogues of
// hundreds of thousands of items: name, URL, logo, guide id, key and the rarely filled
// detail texts (stream id, category id, plot...) are copied into one allocation that
// their texts share (each still an ordinary QString), and an absent optional text costs
// nothing.
class M3UChannel {
public:
    // The constructor's named arguments: name, url, logo, group and type are required
    // (callers give their own defaults, such as "" for a missing logo).
    struct Fields {
        QString name;
        QString url;
        QString logo;
        QString group;
        StreamType type = StreamType::live;
        std::optional<QString> streamId;
        std::optional<QString> categoryId;
        std::optional<QString> plot;
        std::optional<QString> cast;
        std::optional<QString> director;
        std::optional<QString> rating;
        std::optional<QString> year;
        std::optional<QString> duration;
        std::optional<QString> tvgId;
        std::optional<qint64> dateAdded; // Unix seconds
        std::optional<qint64> chno;
        std::optional<QString> stillUrl; // run time only, never persisted

        bool operator==(const Fields &) const = default;
    };

    // Views of the texts of a playlist entry, for parsers: they are copied exactly once.
    struct EntryTexts {
        QStringView name;
        QStringView url;
        QStringView logo;
        std::optional<QStringView> tvgId;
    };

    // The rarely filled fields, for readers that build items from views; like the entry
    // texts they are copied exactly once, so they need only live until the item is built.
    struct DetailTexts {
        std::optional<QStringView> streamId;
        std::optional<QStringView> categoryId;
        std::optional<QStringView> plot;
        std::optional<QStringView> cast;
        std::optional<QStringView> director;
        std::optional<QStringView> rating;
        std::optional<QStringView> year;
        std::optional<QStringView> duration;
        std::optional<qint64> dateAdded;
    };

    // Room for the texts of many items in one block, for readers that know their items' texts
    // before they build them: sized once from the sum of their textLength, the block holds
    // each item's texts where the item would otherwise allocate a block of its own. Large
    // catalogues fill a few large blocks (see HugePageArena) instead of one small allocation
    // per item. The block lives while any item built in it does.
    class TextRoom {
    public:
        TextRoom() = default; // no room: every item allocates its own block
        explicit TextRoom(QString block);

        // The units still free at the block's end (a room may serve several batches of items).
        qsizetype left() const { return m_left; }
        // Gives the memory of the free end back (see HugePageArena::releaseUnused); nothing
        // more is built in this room.
        void releaseRest();

    private:
        friend class M3UChannel;
        QString m_block;
        char16_t *m_next = nullptr;
        qsizetype m_left = 0;
    };

    // The room an item built from `texts` (and no detail texts) takes in a TextRoom.
    static qsizetype textLength(const EntryTexts &texts);
    // The room an item built from `texts` and `details` takes in a TextRoom.
    static qsizetype textLength(const EntryTexts &texts, const DetailTexts &details);

    M3UChannel(); // an empty live item
    explicit M3UChannel(const Fields &fields);
    M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno);
    M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
               const DetailTexts &details);
    // Takes its texts from `room` when they fit there (textLength of them), else from a block
    // of its own.
    M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
               TextRoom &room);
    M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
               const DetailTexts &details, TextRoom &room);

    const QString &name() const { return m_name; }
    const QString &url() const { return m_url; }
    const QString &logo() const { return m_logo; }
    const QString &group() const { return m_group; }
    StreamType type() const { return m_type; }
    std::optional<QString> streamId() const;
    std::optional<QString> categoryId() const;
    std::optional<QString> plot() const;
    std::optional<QString> cast() const;
    std::optional<QString> director() const;
    std::optional<QString> rating() const;
    std::optional<QString> year() const;
    std::optional<QString> duration() const;
    std::optional<QString> tvgId() const;
    std::optional<qint64> dateAdded() const
    {
        return m_hasDateAdded ? std::optional<qint64>(m_dateAdded) : std::nullopt;
    }
    std::optional<qint64> chno() const;
    std::optional<QString> stillUrl() const;

    // The item key of the URL (ItemKey::forUrl), computed at construction.
    const QString &key() const { return m_key; }

    // All fields as the constructor takes them.
    Fields fields() const;

    // The same item with `stillUrl` replaced.
    M3UChannel copyWith(std::optional<QString> stillUrl) const;

    // The persisted fields: JSON keys (also the list-model role names) in their fixed order.
    static FieldTable<M3UChannel, Fields> fieldTable();

    // The one JSON form: sixteen keys in field order, absent values as null, `type` as its
    // index; `stillUrl` is never written.
    QCborMap toJson() const;

    // Reads the JSON form. Missing or null required texts read as "", a missing "type" as
    // live; "dateAdded" and "chno" also accept numbers written as text. A value of the wrong
    // kind or a "type" outside 0..2 fails (nothing is returned; `error` says why).
    static std::optional<M3UChannel> fromJson(const QCborMap &map, QString *error = nullptr);

    // Every field equal, `stillUrl` included.
    bool operator==(const M3UChannel &other) const;

private:
    // The detail texts in their order in the text block; `stillUrl` last.
    enum Detail : quint8 { streamIdText, categoryIdText, plotText, castText, directorText, ratingText, yearText,
                           durationText, stillUrlText, detailCount };
    using DetailViews = std::optional<QStringView>[detailCount];

    struct Layout;
    static Layout layoutOf(const EntryTexts &texts, const DetailViews *details);
    static void viewsOf(const DetailTexts &texts, DetailViews &views);
    void setTexts(const EntryTexts &texts, const DetailViews *details = nullptr, TextRoom *room = nullptr);
    void setDateAdded(std::optional<qint64> dateAdded);
    std::optional<QString> detail(Detail which) const;

    QString m_name;
    QString m_url;
    QString m_logo;
    QString m_group;
    QString m_key;
    QString m_tvgId; // null when absent
    // The present detail texts in the block, in `Detail` order, each as its length (two
    // 16-bit halves), its text and a terminating zero; null when none is present.
    const char16_t *m_details = nullptr;
    qint64 m_chno = 0;
    // Kept in the item rather than in the details block: the "newest" rows and sorts read
    // it for every item, and a pointer hop per item costs a cache miss each.
    qint64 m_dateAdded = 0;
    bool m_hasChno = false;
    bool m_hasDateAdded = false;
    StreamType m_type = StreamType::live;
    quint16 m_detailMask = 0; // bit n: detail text n is present
};

// Relocating an item is a plain memory move (implicitly shared texts and a pointer into
// their block), so a list of 200,000 items grows by reallocation instead of moving each one.
Q_DECLARE_TYPEINFO(M3UChannel, Q_RELOCATABLE_TYPE);

// An item's identity in list models: its item key.
inline QStringView listKey(const M3UChannel &channel) { return channel.key(); }

// A series with its episodes grouped by season. The first thirteen fields are fixed at
// construction; `seasons` starts empty and is filled by whoever groups the episodes.
// Its identity is `seriesId`, else `name`.
class TVSeries {
public:
    struct Fields {
        QString name;
        QString logo;
        QString group;
        std::optional<QString> seriesId;
        std::optional<QString> categoryId;
        std::optional<QString> plot;
        std::optional<QString> cast;
        std::optional<QString> director;
        std::optional<QString> rating;
        std::optional<QString> year;
        std::optional<QString> genre;
        std::optional<QString> releaseDate;
        std::optional<qint64> dateAdded; // Unix seconds

        bool operator==(const Fields &) const = default;
    };

    TVSeries() = default;
    explicit TVSeries(Fields fields) : m_fields(std::move(fields)) {}

    const QString &name() const { return m_fields.name; }
    const QString &logo() const { return m_fields.logo; }
    const QString &group() const { return m_fields.group; }
    const std::optional<QString> &seriesId() const { return m_fields.seriesId; }
    const std::optional<QString> &categoryId() const { return m_fields.categoryId; }
    const std::optional<QString> &plot() const { return m_fields.plot; }
    const std::optional<QString> &cast() const { return m_fields.cast; }
    const std::optional<QString> &director() const { return m_fields.director; }
    const std::optional<QString> &rating() const { return m_fields.rating; }
    const std::optional<QString> &year() const { return m_fields.year; }
    const std::optional<QString> &genre() const { return m_fields.genre; }
    const std::optional<QString> &releaseDate() const { return m_fields.releaseDate; }
    const std::optional<qint64> &dateAdded() const { return m_fields.dateAdded; }
    const Fields &fields() const { return m_fields; }

    // Season number to its episodes in the order they were added. Not persisted.
    QMap<int, QList<M3UChannel>> seasons;

    // The persisted fields: JSON keys (also the list-model role names) in their fixed order.
    static FieldTable<TVSeries, Fields> fieldTable();

    // The thirteen keys in field order, absent values as null; `seasons` is never written.
    QCborMap toJson() const;

    // Same reading rules as M3UChannel::fromJson; `seasons` starts empty.
    static std::optional<TVSeries> fromJson(const QCborMap &map, QString *error = nullptr);

    bool operator==(const TVSeries &other) const { return m_fields == other.m_fields && seasons == other.seasons; }

private:
    Fields m_fields;
};

// A series' identity in list models: `seriesId`, else `name`.
inline QStringView listKey(const TVSeries &series)
{
    return series.seriesId() ? QStringView(*series.seriesId()) : QStringView(series.name());
}
