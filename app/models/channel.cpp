/*
 * Builds and compares catalogue entries, and converts them and series to and from CBOR maps
 * through one table of fields per type. The constructors here all run setTexts, which packs the
 * basic texts and the item key into one block and derives that key from the URL. The remaining
 * optional texts sit in a separate Details block, present only when at least one of them is set
 * and never changed once built, so copies of a channel can share it. Reading a map fills a Fields
 * value first and builds the object from it only when decoding succeeded; writing reads the object
 * through the same table.
 */
#include "models/channel.h"

#include "models/field_codecs.h"
#include "models/item_key.h"

#include <QCborValue>

using namespace Qt::StringLiterals;

// Held behind a pointer, so an entry with none of these texts pays for the pointer alone. The
// constructors fill it by position, so the order of the members must match their initializer
// lists; a new member also has to be added to empty() and to the loops that pass the texts through
// presentText.
struct M3UChannel::Details {
    std::optional<QString> streamId;
    std::optional<QString> categoryId;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> rating;
    std::optional<QString> year;
    std::optional<QString> duration;
    std::optional<QString> stillUrl;

    bool operator==(const Details &) const = default;
    bool empty() const
    {
        // Tests presence, not content: a text that is set but "" still counts, and its block is
        // kept.
        return !streamId && !categoryId && !plot && !cast && !director && !rating && !year && !duration && !stillUrl;
    }
};

namespace {
using FieldCodec::presentText;

// `type` is written as its index; a missing or null one reads as live.
Field<M3UChannel, M3UChannel::Fields> streamTypeField()
{
    // The functions are, in order, the writer to CBOR, the reader into Fields, and a getter that
    // gives the value as a QVariant.
    return {"type"_L1, [](const M3UChannel &c) { return QCborValue(static_cast<qint64>(c.type())); },
            [](const QCborValue &stored, M3UChannel::Fields &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isInteger()) {
                    const qint64 index = stored.toInteger();
                    // The range is tested before the cast, so a stored 3 or -1 is reported and
                    // `into.type` keeps the value it had.
                    if (index < 0 || index > 2)
                        errors.fail(QString(u"range error: \"type\" "_s + QString::number(index)
                                            + u" is not 0, 1 or 2"_s));
                    else
                        into.type = static_cast<StreamType>(index);
                } else if (!stored.isUndefined() && !stored.isNull()) {
                    // QCborMap gives undefined for a missing key, so that and null pass silently,
                    // while a text or a floating-point number is reported as the wrong kind.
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
    // Even without content the texts go through setTexts, so name, URL and logo become empty but
    // not null, while the guide id stays null and reads as missing.
    setTexts(EntryTexts{});
}

M3UChannel::M3UChannel(const Fields &fields) : m_group(presentText(fields.group)), m_type(fields.type)
{
    EntryTexts texts{fields.name, fields.url, fields.logo, std::nullopt};
    // This is a view into `fields`, needed only until setTexts has copied the characters.
    if (fields.tvgId)
        texts.tvgId = QStringView(*fields.tvgId);
    setTexts(texts);
    if (fields.chno) {
        m_chno = *fields.chno;
        m_hasChno = true;
    }
    setDateAdded(fields.dateAdded);
    // Filled by position, in the order in which Details declares its members.
    Details details{fields.streamId, fields.categoryId, fields.plot,     fields.cast,
                    fields.director, fields.rating,     fields.year,     fields.duration,
                    fields.stillUrl};
    // With nothing set m_details stays null, which the accessors and the comparison read as "no
    // texts at all".
    if (!details.empty()) {
        for (std::optional<QString> *text : {&details.streamId, &details.categoryId, &details.plot, &details.cast,
                                             &details.director, &details.rating, &details.year, &details.duration,
                                             &details.stillUrl}) {
            if (*text)
                **text = presentText(**text);
        }
        // From here on the block is const and may be shared by many copies; a change means
        // building another one, as copyWith does.
        m_details = std::make_shared<const Details>(std::move(details));
    }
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
                       DetailTexts detailTexts)
    : M3UChannel(texts, group, type, chno)
{
    // The delegated constructor has already set texts, group, type and number, so only the date
    // and the details are left to do here.
    setDateAdded(detailTexts.dateAdded);
    // The last initializer is stillUrl, which this way of building never sets; the loop below
    // therefore leaves it out.
    Details details{std::move(detailTexts.streamId), std::move(detailTexts.categoryId), std::move(detailTexts.plot),
                    std::move(detailTexts.cast),     std::move(detailTexts.director),   std::move(detailTexts.rating),
                    std::move(detailTexts.year),     std::move(detailTexts.duration),   std::nullopt};
    if (details.empty())
        return;
    for (std::optional<QString> *text : {&details.streamId, &details.categoryId, &details.plot, &details.cast,
                                         &details.director, &details.rating, &details.year, &details.duration}) {
        if (*text)
            **text = presentText(**text);
    }
    m_details = std::make_shared<const Details>(std::move(details));
}

// Copies name, URL, logo, guide id and item key into one allocation, each followed by a
// terminating zero, and points the five texts into it. QString's data pointer may point
// anywhere inside its shared block, so each text behaves like any other QString (a change
// detaches it); the block lives while any of them does. One allocation instead of five
// keeps a 200,000-item catalogue a fifth smaller and much faster to build.
void M3UChannel::setTexts(const EntryTexts &texts)
{
    // The URL is parsed before anything is allocated, because the length of the key is part of the
    // block's size.
    const std::optional<ItemKey::XtreamUrl> xtream = ItemKey::parseXtreamUrl(texts.url);
    std::optional<QString> unusualKey; // a host whose lower case changes its length
    qsizetype keyLength = 0;
    if (xtream) {
        bool asciiHost = true;
        for (QChar c : xtream->host)
            asciiHost = asciiHost && c.unicode() < 0x80;
        // An ASCII host keeps its length in lower case, so the key can be measured now: "xt|",
        // host, "|", kind, "|" and id. A host of 11, a kind of 5 and an id of 3 units make 3 + 11
        // + 1 + 5 + 1 + 3 = 24. For another host the key is made as a string of its own, outside
        // the block.
        if (asciiHost)
            keyLength = 3 + xtream->host.size() + 1 + xtream->kind.size() + 1 + xtream->id.size();
        else
            unusualKey = ItemKey::xtreamKey(texts.url);
    }
    const qsizetype tvgLength = texts.tvgId ? texts.tvgId->size() + 1 : 0;
    // Must count exactly what is written below, terminators included, as the writes check no
    // bounds. A name of 1, a URL of 10 and an empty logo, with no guide id and no separate key,
    // take 2 + 11 + 1 = 14 units.
    const qsizetype total = texts.name.size() + 1 + texts.url.size() + 1 + texts.logo.size() + 1 + tvgLength
        + (keyLength ? keyLength + 1 : 0);
    QString block(total, Qt::Uninitialized);
    // The pointer is taken while `block` is still the only owner. Once a slice shares the data,
    // another call of data() would detach, and later writes would land in a copy the slices do not
    // see.
    char16_t *const base = reinterpret_cast<char16_t *>(block.data());
    char16_t *out = base;
    auto put = [&out](QStringView text) {
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        out += text.size();
    };
    auto slice = [&block, base](const char16_t *begin, const char16_t *end) {
        // Copying the data pointer raises the block's reference count; the copy is then narrowed
        // to the wanted part.
        QString::DataPointer data = block.data_ptr(); // shares the block
        data.ptr = const_cast<char16_t *>(begin);
        data.size = end - begin;
        return QString(std::move(data));
    };
    auto section = [&](QStringView text) {
        const char16_t *begin = out;
        put(text);
        *out++ = 0;
        // `out` has already moved past the terminator, so the slice ends one unit earlier and the
        // zero stays outside its length.
        return slice(begin, out - 1);
    };
    m_name = section(texts.name);
    m_url = section(texts.url);
    m_logo = section(texts.logo);
    // Without a guide id m_tvgId stays null. One that is present but empty still gets a slice,
    // which is not null, and so the two remain distinct.
    if (texts.tvgId)
        m_tvgId = section(*texts.tvgId);
    // An ASCII host makes the length at least 5, so 0 means that the URL did not parse or that the
    // key was made separately above.
    if (keyLength) {
        const char16_t *begin = out;
        put(u"xt|");
        // Only the host is lower-cased, while kind and id go in as parsed: URLs that differ just
        // in the case of an ASCII host get the same key.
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
        // For any other URL the key is the URL itself, sharing its slice without a further copy of
        // the characters.
        m_key = unusualKey ? *std::move(unusualKey) : m_url;
    }
    // Catches a section added to the writes but not to `total`, or the reverse.
    Q_ASSERT(out - base == total);
}

// This and the accessors like it return a copy of the text, or none when the entry has no Details
// block.
std::optional<QString> M3UChannel::streamId() const { return m_details ? m_details->streamId : std::nullopt; }
std::optional<QString> M3UChannel::categoryId() const { return m_details ? m_details->categoryId : std::nullopt; }
std::optional<QString> M3UChannel::plot() const { return m_details ? m_details->plot : std::nullopt; }
std::optional<QString> M3UChannel::cast() const { return m_details ? m_details->cast : std::nullopt; }
std::optional<QString> M3UChannel::director() const { return m_details ? m_details->director : std::nullopt; }
std::optional<QString> M3UChannel::rating() const { return m_details ? m_details->rating : std::nullopt; }
std::optional<QString> M3UChannel::year() const { return m_details ? m_details->year : std::nullopt; }
std::optional<QString> M3UChannel::duration() const { return m_details ? m_details->duration : std::nullopt; }
void M3UChannel::setDateAdded(std::optional<qint64> dateAdded)
{
    // The flag, not the number, tells whether there is a date: a date of 0 is kept apart from
    // none, although both store 0.
    m_hasDateAdded = dateAdded.has_value();
    m_dateAdded = dateAdded.value_or(0);
}
std::optional<QString> M3UChannel::stillUrl() const { return m_details ? m_details->stillUrl : std::nullopt; }

std::optional<QString> M3UChannel::tvgId() const
{
    // Relies on setTexts giving a present guide id a non-null string even when it is empty.
    if (m_tvgId.isNull())
        return std::nullopt;
    return m_tvgId;
}

std::optional<qint64> M3UChannel::chno() const
{
    // m_chno means something only while the flag is set.
    if (!m_hasChno)
        return std::nullopt;
    return m_chno;
}

// The reverse of the constructor from Fields. The item key is not carried over, since that
// constructor derives it from the URL again. The texts still share the channel's block, so a
// Fields value that is kept keeps the whole block alive.
M3UChannel::Fields M3UChannel::fields() const
{
    Fields fields;
    fields.name = m_name;
    fields.url = m_url;
    fields.logo = m_logo;
    fields.group = m_group;
    fields.type = m_type;
    if (m_details) {
        fields.streamId = m_details->streamId;
        fields.categoryId = m_details->categoryId;
        fields.plot = m_details->plot;
        fields.cast = m_details->cast;
        fields.director = m_details->director;
        fields.rating = m_details->rating;
        fields.year = m_details->year;
        fields.duration = m_details->duration;
        fields.stillUrl = m_details->stillUrl;
    }
    fields.tvgId = tvgId();
    fields.chno = chno();
    fields.dateAdded = dateAdded();
    return fields;
}

// Passing none removes the picture. Name, URL, key and the rest stay shared with the original, as
// setTexts does not run again.
M3UChannel M3UChannel::copyWith(std::optional<QString> stillUrl) const
{
    M3UChannel copy = *this;
    // Works on a copy, because the block may belong to other channels too.
    Details details = m_details ? *m_details : Details{};
    details.stillUrl = stillUrl ? std::optional<QString>(presentText(*stillUrl)) : std::nullopt;
    // Removing the last text drops the block altogether, which keeps the rule that a block is
    // never empty.
    copy.m_details = details.empty() ? nullptr : std::make_shared<const Details>(std::move(details));
    return copy;
}

FieldTable<M3UChannel, M3UChannel::Fields> M3UChannel::fieldTable() { return kChannelFields; }

// `stillUrl` has no row in the table, so a channel that had one does not equal itself after toJson
// and fromJson.
QCborMap M3UChannel::toJson() const { return encodeFields(fieldTable(), *this); }

std::optional<M3UChannel> M3UChannel::fromJson(const QCborMap &map, QString *error)
{
    Fields fields;
    // On failure the partly filled Fields is thrown away and no channel is built from it.
    if (!decodeFields(fieldTable(), map, fields, error))
        return std::nullopt;
    return M3UChannel(fields);
}

bool M3UChannel::operator==(const M3UChannel &other) const
{
    // Copies usually share one block, and equal pointers spare the comparison of its texts. A
    // missing block is compared as one with nothing set.
    if (m_details != other.m_details) {
        const Details none;
        const Details &a = m_details ? *m_details : none;
        const Details &b = other.m_details ? *other.m_details : none;
        if (!(a == b))
            return false;
    }
    // Flags and numbers are compared before the longer texts, and a number counts only when its
    // flag is set. The null test on the guide id is needed because QString treats null and empty
    // as equal. The key is left out, being derived from the URL.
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
    // The series takes over the decoded texts by move. `seasons` has no row in the table, so
    // nothing in the map can fill it.
    return TVSeries(std::move(fields));
}
