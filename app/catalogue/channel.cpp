/*
 * Builds catalogue items whose texts lie in one shared block, and reads and writes items and
 * series through two field tables. The M3UChannel constructors pass views of their texts to
 * setTexts, which takes the exact size from layoutOf, claims that many units from a TextRoom or a
 * fresh allocation, and copies the texts in a fixed order. textLength uses the same layoutOf, so a
 * room sized from it fits what setTexts later takes. Detail getters walk the end of an item's
 * texts, guided by a mask of the present ones. Decoding fills a Fields value first and builds the
 * object only if that succeeds.
 */
#include "catalogue/channel.h"

#include "platform/huge_page_arena.h"

#include "platform/field_codecs.h"
#include "platform/unicode_text.h"
#include "storage/item_key.h"

#include <QCborValue>

using namespace Qt::StringLiterals;

namespace {
using FieldCodec::presentText;

// `type` is written as its index; a missing or null one reads as live.
Field<M3UChannel, M3UChannel::Fields> streamTypeField()
{
    return {"type"_L1, [](const M3UChannel &c) { return QCborValue(static_cast<qint64>(c.type())); },
            [](const QCborValue &stored, M3UChannel::Fields &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isInteger()) {
                    const qint64 index = stored.toInteger();
                    // The range is checked before the cast, because an index such as 3 has no
                    // enumerator; on an error `into.type` keeps its previous value.
                    if (index < 0 || index > 2)
                        errors.fail(QString(u"range error: \"type\" "_s + QString::number(index)
                                            + u" is not 0, 1 or 2"_s));
                    else
                        into.type = static_cast<StreamType>(index);
                } else if (!stored.isUndefined() && !stored.isNull()) {
                    errors.wrongKind(key, "an integer"_L1);
                }
            },
            [](const M3UChannel &c) { return QVariant(static_cast<int>(c.type())); }};
}

using C = M3UChannel;
using CF = M3UChannel::Fields;
// The sixteen persisted fields in their JSON order; `stillUrl` is run time only.
const Field<C, CF> kChannelFields[] = {
    FieldCodec::text<&C::name, &CF::name>("name"),
    FieldCodec::text<&C::url, &CF::url>("url"),
    FieldCodec::text<&C::logo, &CF::logo>("logo"),
    FieldCodec::text<&C::group, &CF::group>("group"),
    streamTypeField(),
    FieldCodec::optionalText<&C::streamId, &CF::streamId>("streamId"),
    FieldCodec::optionalText<&C::categoryId, &CF::categoryId>("categoryId"),
    FieldCodec::optionalText<&C::plot, &CF::plot>("plot"),
    FieldCodec::optionalText<&C::cast, &CF::cast>("cast"),
    FieldCodec::optionalText<&C::director, &CF::director>("director"),
    FieldCodec::optionalText<&C::rating, &CF::rating>("rating"),
    FieldCodec::optionalText<&C::year, &CF::year>("year"),
    FieldCodec::optionalText<&C::duration, &CF::duration>("duration"),
    FieldCodec::optionalText<&C::tvgId, &CF::tvgId>("tvgId"),
    FieldCodec::lenientInteger<&C::dateAdded, &CF::dateAdded>("dateAdded"),
    FieldCodec::lenientInteger<&C::chno, &CF::chno>("chno"),
};

using S = TVSeries;
using SF = TVSeries::Fields;
// The thirteen persisted fields in their JSON order; `seasons` is never written.
const Field<S, SF> kSeriesFields[] = {
    FieldCodec::text<&S::name, &SF::name>("name"),
    FieldCodec::text<&S::logo, &SF::logo>("logo"),
    FieldCodec::text<&S::group, &SF::group>("group"),
    FieldCodec::optionalText<&S::seriesId, &SF::seriesId>("seriesId"),
    FieldCodec::optionalText<&S::categoryId, &SF::categoryId>("categoryId"),
    FieldCodec::optionalText<&S::plot, &SF::plot>("plot"),
    FieldCodec::optionalText<&S::cast, &SF::cast>("cast"),
    FieldCodec::optionalText<&S::director, &SF::director>("director"),
    FieldCodec::optionalText<&S::rating, &SF::rating>("rating"),
    FieldCodec::optionalText<&S::year, &SF::year>("year"),
    FieldCodec::optionalText<&S::genre, &SF::genre>("genre"),
    FieldCodec::optionalText<&S::releaseDate, &SF::releaseDate>("releaseDate"),
    FieldCodec::lenientInteger<&S::dateAdded, &SF::dateAdded>("dateAdded"),
};
} // namespace

M3UChannel::M3UChannel()
{
    // Even an empty item gets a block: its three empty texts take one terminator each.
    setTexts(EntryTexts{});
}

M3UChannel::M3UChannel(const Fields &fields) : m_group(presentText(fields.group)), m_type(fields.type)
{
    EntryTexts texts{fields.name, fields.url, fields.logo, std::nullopt};
    if (fields.tvgId)
        texts.tvgId = QStringView(*fields.tvgId);
    // The list is positional, so it must follow the order of the Detail enum. This is the one
    // constructor that can carry a `stillUrl`; the others leave it absent.
    const DetailViews details{fields.streamId, fields.categoryId, fields.plot,     fields.cast,    fields.director,
                              fields.rating,   fields.year,       fields.duration, fields.stillUrl};
    setTexts(texts, &details);
    // The number and its flag are separate, so a stored 0 stays distinct from no number.
    if (fields.chno) {
        m_chno = *fields.chno;
        m_hasChno = true;
    }
    setDateAdded(fields.dateAdded);
}

M3UChannel::M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno)
    : m_group(presentText(group)), m_type(type)
{
    setTexts(texts);
    if (chno) {
        m_chno = *chno;
        m_hasChno = true;
    }
}

M3UChannel::M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
                       TextRoom &room)
    : m_group(presentText(group)), m_type(type)
{
    setTexts(texts, nullptr, &room);
    if (chno) {
        m_chno = *chno;
        m_hasChno = true;
    }
}

// The members are initialised in their declared order, so `m_next` points into the block after it
// has been moved in. The writable pointer is taken once, here: calling data() again when items
// already share the block would detach it and give a different copy.
M3UChannel::TextRoom::TextRoom(QString block)
    : m_block(std::move(block)),
      m_next(m_block.isEmpty() ? nullptr : reinterpret_cast<char16_t *>(m_block.data())),
      m_left(m_block.size())
{
}

void M3UChannel::TextRoom::releaseRest()
{
    // `m_left` counts 16-bit units, while the release takes bytes. Setting it to 0 afterwards
    // sends a later item to a block of its own, since an item needs at least three units.
    HugePageArena::releaseUnused(m_next, std::size_t(m_left) * sizeof(char16_t));
    m_left = 0;
}

// How an item's texts lie in its block: the key is written there for an Xtream URL whose
// host is ASCII; another Xtream host (whose lower case may change its length) gets a key
// text of its own, and any other URL is its own key.
struct M3UChannel::Layout {
    std::optional<ItemKey::XtreamUrl> xtream;
    qsizetype keyLength = 0; // in the block; 0 when the key is not written there
    qsizetype detailsLength = 0;
    qsizetype total = 0;
};

// The one place where the size of an item's texts is worked out. It must agree unit for unit with
// what setTexts writes, so a change to one needs the same change in the other.
M3UChannel::Layout M3UChannel::layoutOf(const EntryTexts &texts, const DetailViews *details)
{
    Layout layout;
    layout.xtream = ItemKey::parseXtreamUrl(texts.url);
    if (layout.xtream) {
        bool asciiHost = true;
        for (QChar c : layout.xtream->host)
            asciiHost = asciiHost && c.unicode() < 0x80;
        // The 3 is the "xt|" prefix and each 1 a separator: a host of 10 units, a kind of 4 and an
        // id of 2 give 3 + 10 + 1 + 4 + 1 + 2 = 21. The key's terminator is added in the total.
        if (asciiHost)
            layout.keyLength = 3 + layout.xtream->host.size() + 1 + layout.xtream->kind.size() + 1
                + layout.xtream->id.size();
    }
    if (details) {
        // Two units hold the length and one the terminator, so a plot of 5 units takes 8. A
        // present but empty text still takes 3, while an absent one takes none.
        for (const std::optional<QStringView> &text : *details) {
            if (text)
                layout.detailsLength += 2 + text->size() + 1;
        }
    }
    const qsizetype tvgLength = texts.tvgId ? texts.tvgId->size() + 1 : 0;
    // For example, a name of 3 units, a URL of 20 and an empty logo, with no guide id, key or
    // details, take 4 + 21 + 1 = 26 units.
    layout.total = texts.name.size() + 1 + texts.url.size() + 1 + texts.logo.size() + 1 + tvgLength
        + (layout.keyLength ? layout.keyLength + 1 : 0) + layout.detailsLength;
    return layout;
}

qsizetype M3UChannel::textLength(const EntryTexts &texts)
{
    return layoutOf(texts, nullptr).total;
}

qsizetype M3UChannel::textLength(const EntryTexts &texts, const DetailTexts &detailTexts)
{
    DetailViews details;
    viewsOf(detailTexts, details);
    return layoutOf(texts, &details).total;
}

// Assigns by enum name, so it stays right if the enum is reordered. `dateAdded` is not a text and
// has no view; the constructors pass it to setDateAdded.
void M3UChannel::viewsOf(const DetailTexts &texts, DetailViews &views)
{
    views[streamIdText] = texts.streamId;
    views[categoryIdText] = texts.categoryId;
    views[plotText] = texts.plot;
    views[castText] = texts.cast;
    views[directorText] = texts.director;
    views[ratingText] = texts.rating;
    views[yearText] = texts.year;
    views[durationText] = texts.duration;
    views[stillUrlText] = std::nullopt;
}

M3UChannel::M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
                       const DetailTexts &detailTexts)
    : m_group(presentText(group)), m_type(type)
{
    DetailViews details;
    viewsOf(detailTexts, details);
    setTexts(texts, &details);
    if (chno) {
        m_chno = *chno;
        m_hasChno = true;
    }
    setDateAdded(detailTexts.dateAdded);
}

M3UChannel::M3UChannel(const EntryTexts &texts, const QString &group, StreamType type, std::optional<qint64> chno,
                       const DetailTexts &detailTexts, TextRoom &room)
    : m_group(presentText(group)), m_type(type)
{
    DetailViews details;
    viewsOf(detailTexts, details);
    // The views in `details` point at the caller's texts and are needed only during this call,
    // which copies them.
    setTexts(texts, &details, &room);
    if (chno) {
        m_chno = *chno;
        m_hasChno = true;
    }
    setDateAdded(detailTexts.dateAdded);
}

// Copies name, URL, logo, guide id, item key and the present detail texts into one
// allocation, each followed by a terminating zero, and points the texts into it. QString's
// data pointer may point anywhere inside its shared block, so each text behaves like any
// other QString (a change detaches it); the block lives while any of them does. One
// allocation instead of one per text keeps a 200,000-item catalogue smaller and much faster
// to build; a reader that sized a room for many items saves even that allocation.
void M3UChannel::setTexts(const EntryTexts &texts, const DetailViews *details, TextRoom *room)
{
    const Layout layout = layoutOf(texts, details);
    const std::optional<ItemKey::XtreamUrl> &xtream = layout.xtream;
    const qsizetype keyLength = layout.keyLength;
    const qsizetype detailsLength = layout.detailsLength;
    const qsizetype total = layout.total;
    QString own;
    const QString *block = &own;
    char16_t *base = nullptr;
    // An item goes wholly into the room or wholly into its own block. With 30 units left, an item
    // of 26 leaves 4; the next one of 26 allocates for itself, and the 4 stay available to a
    // smaller item.
    if (room && room->m_left >= total) {
        block = &room->m_block;
        base = room->m_next;
        room->m_next += total;
        room->m_left -= total;
    } else {
        // The block can start uninitialised because the copying below fills all `total` units.
        own = QString(total, Qt::Uninitialized);
        base = reinterpret_cast<char16_t *>(own.data());
    }
    char16_t *out = base;
    auto put = [&out](QStringView text) {
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        out += text.size();
    };
    // Each slice shares ownership of the block, so the allocation outlives the local `own` once
    // the item's texts point into it.
    auto slice = [block](const char16_t *begin, const char16_t *end) {
        return UnicodeText::sharedSlice(*block, begin, end - begin);
    };
    auto section = [&](QStringView text) {
        const char16_t *begin = out;
        put(text);
        *out++ = 0;
        // `out` has already passed the terminator, so the slice ends one unit earlier and the zero
        // is not part of the text.
        return slice(begin, out - 1);
    };
    m_name = section(texts.name);
    m_url = section(texts.url);
    m_logo = section(texts.logo);
    // When absent, `m_tvgId` stays null, which tvgId() and the comparison read as no guide id.
    if (texts.tvgId)
        m_tvgId = section(*texts.tvgId);
    if (keyLength) {
        const char16_t *begin = out;
        put(u"xt|");
        // Only A to Z are lowered, each to exactly one unit, so the length from layoutOf holds:
        // "TV.Example" becomes "tv.example". The kind and id are copied with their case unchanged.
        for (QChar c : xtream->host) {
            const char16_t u = c.unicode();
            *out++ = (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
        }
        *out++ = u'|';
        put(xtream->kind);
        *out++ = u'|';
        put(xtream->id);
        *out++ = 0;
        m_key = slice(begin, out - 1);
    } else {
        // A URL that is its own key shares the text of `m_url` and takes no further units. The
        // same text is the fallback when xtreamKey returns nothing.
        m_key = xtream ? ItemKey::xtreamKey(texts.url).value_or(m_url) : m_url;
    }
    m_detailMask = 0;
    m_details = nullptr;
    if (detailsLength) {
        // A plain pointer that owns nothing: it stays valid because the item's texts, such as
        // `m_name`, keep the block alive.
        m_details = out;
        for (int i = 0; i < detailCount; ++i) {
            const std::optional<QStringView> &text = (*details)[i];
            if (!text)
                continue;
            // The bit number is the enum value, so an item with only a category id (1) and a plot
            // (2) has the mask 2 + 4 = 6.
            m_detailMask |= quint16(1u << i);
            // The low half is written first and detail() joins them in the same order. A length of
            // 70,000 is stored as 4,464 and 1, since 65,536 + 4,464 = 70,000.
            const auto length = quint32(text->size());
            *out++ = char16_t(length & 0xFFFF);
            *out++ = char16_t(length >> 16);
            put(*text);
            *out++ = 0;
        }
    }
    // A mismatch means layoutOf and the copying disagree; in a room, an overrun would reach into
    // the units meant for the next item.
    Q_ASSERT(out - base == total);
}

// A detail text as a slice of the item's block, which the name also points into.
std::optional<QString> M3UChannel::detail(Detail which) const
{
    // Tested before `m_details` is used, since that pointer is null when no detail is present.
    if (!(m_detailMask & (1u << which)))
        return std::nullopt;
    const char16_t *at = m_details;
    // Absent texts take no space, so only the present ones before `which` are skipped. With a
    // stream id of 2 units and no category id, the plot's record starts 2 + 2 + 1 = 5 units in.
    for (int i = 0; i < which; ++i) {
        if (m_detailMask & (1u << i))
            at += 2 + (quint32(at[0]) | quint32(at[1]) << 16) + 1;
    }
    return UnicodeText::sharedSlice(m_name, at + 2, qsizetype(quint32(at[0]) | quint32(at[1]) << 16));
}

std::optional<QString> M3UChannel::streamId() const { return detail(streamIdText); }
std::optional<QString> M3UChannel::categoryId() const { return detail(categoryIdText); }
std::optional<QString> M3UChannel::plot() const { return detail(plotText); }
std::optional<QString> M3UChannel::cast() const { return detail(castText); }
std::optional<QString> M3UChannel::director() const { return detail(directorText); }
std::optional<QString> M3UChannel::rating() const { return detail(ratingText); }
std::optional<QString> M3UChannel::year() const { return detail(yearText); }
std::optional<QString> M3UChannel::duration() const { return detail(durationText); }
std::optional<QString> M3UChannel::stillUrl() const { return detail(stillUrlText); }
void M3UChannel::setDateAdded(std::optional<qint64> dateAdded)
{
    // The flag keeps a stored time of 0 apart from an absent one, which also leaves 0 in
    // `m_dateAdded`.
    m_hasDateAdded = dateAdded.has_value();
    m_dateAdded = dateAdded.value_or(0);
}

std::optional<QString> M3UChannel::tvgId() const
{
    if (m_tvgId.isNull())
        return std::nullopt;
    return m_tvgId;
}

std::optional<qint64> M3UChannel::chno() const
{
    if (!m_hasChno)
        return std::nullopt;
    return m_chno;
}

M3UChannel::Fields M3UChannel::fields() const
{
    Fields fields;
    fields.name = m_name;
    fields.url = m_url;
    fields.logo = m_logo;
    fields.group = m_group;
    fields.type = m_type;
    // Items without details skip nine lookups here; the optional members are then already empty.
    if (m_detailMask) {
        fields.streamId = streamId();
        fields.categoryId = categoryId();
        fields.plot = plot();
        fields.cast = cast();
        fields.director = director();
        fields.rating = rating();
        fields.year = year();
        fields.duration = duration();
        fields.stillUrl = stillUrl();
    }
    fields.tvgId = tvgId();
    fields.chno = chno();
    fields.dateAdded = dateAdded();
    return fields;
}

// The texts are packed by size, so a new `stillUrl` cannot be put in place. The item is rebuilt in
// a block of its own, even if this one lies in a room, and its key is computed again.
M3UChannel M3UChannel::copyWith(std::optional<QString> stillUrl) const
{
    Fields changed = fields();
    changed.stillUrl = std::move(stillUrl);
    return M3UChannel(changed);
}

FieldTable<M3UChannel, M3UChannel::Fields> M3UChannel::fieldTable() { return kChannelFields; }

QCborMap M3UChannel::toJson() const { return encodeFields(fieldTable(), *this); }

std::optional<M3UChannel> M3UChannel::fromJson(const QCborMap &map, QString *error)
{
    // Starts from the Fields defaults, so the item's block is allocated only after the whole map
    // has been decoded.
    Fields fields;
    if (!decodeFields(fieldTable(), map, fields, error))
        return std::nullopt;
    return M3UChannel(fields);
}

bool M3UChannel::operator==(const M3UChannel &other) const
{
    if (m_detailMask != other.m_detailMask)
        return false;
    // Copies of an item point at the same details, and items without details both hold null, so
    // equal pointers need no text comparison. Otherwise the texts are compared one by one, as
    // equal items may lie in different blocks.
    if (m_details != other.m_details) {
        for (int i = 0; i < detailCount; ++i) {
            if (detail(Detail(i)) != other.detail(Detail(i)))
                return false;
        }
    }
    // The key is not compared, since it follows from the URL. The extra null test on the guide id
    // is needed because QString treats a null and an empty text as equal, while here null means
    // absent.
    return m_type == other.m_type && m_hasChno == other.m_hasChno && (!m_hasChno || m_chno == other.m_chno)
        && m_hasDateAdded == other.m_hasDateAdded && (!m_hasDateAdded || m_dateAdded == other.m_dateAdded)
        && m_name == other.m_name && m_url == other.m_url && m_logo == other.m_logo && m_group == other.m_group
        && m_tvgId.isNull() == other.m_tvgId.isNull() && m_tvgId == other.m_tvgId;
}

FieldTable<TVSeries, TVSeries::Fields> TVSeries::fieldTable() { return kSeriesFields; }

QCborMap TVSeries::toJson() const { return encodeFields(fieldTable(), *this); }

std::optional<TVSeries> TVSeries::fromJson(const QCborMap &map, QString *error)
{
    Fields fields;
    if (!decodeFields(fieldTable(), map, fields, error))
        return std::nullopt;
    // Only the decoded fields are moved in; the episodes have to be grouped into `seasons` again
    // after reading.
    return TVSeries(std::move(fields));
}
