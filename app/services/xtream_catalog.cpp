/*
 * Turns the answers of an Xtream panel into channels, series, archive entries and category names.
 * parse() streams the live, movie and series lists in that order: readMember() fills one reused
 * Element, and the `done` callback in readList() makes a record of it and clears it for the next.
 * No tree of a whole list is built on that path. decodeList() and decodeMap() do build trees, and
 * archiveEntryOf() applies the archive rule of the streamed path to an element of such a tree.
 */
#include "services/xtream_catalog.h"

#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/json_stream.h"
#include "platform/unicode_text.h"
#include "platform/url_encoding.h"

#include <simdjson.h>

using namespace Qt::StringLiterals;
using Json::StreamValue;

namespace {

constexpr qsizetype kMaxListBytes = 1LL << 30;

// One member value as text: numbers in their text form; null, booleans, lists and maps
// count as missing (the last three are counted as mistyped).
std::optional<QString> textOf(StreamValue &v, qsizetype &mistyped)
{
    switch (v.kind()) {
    case StreamValue::Kind::String:
        return v.readString();
    case StreamValue::Kind::Integer:
        return QString::number(v.readInt());
    case StreamValue::Kind::Double:
        return Json::textOf(QCborValue(v.readNumber()));
    case StreamValue::Kind::Null:
        return std::nullopt;
    default:
        ++mistyped;
        return std::nullopt;
    }
}

// The whole trimmed text must be a decimal integer that fits 64 bits: " 7 " gives 7, while "", "7
// days" and an overflowing number give nothing.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = UnicodeText::trimmed(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An integer as it is, else its text parsed as an integer.
std::optional<qint64> integerOf(StreamValue &v, qsizetype &mistyped)
{
    // Integers skip the detour through text; a double or a string is turned into text and parsed.
    if (v.kind() == StreamValue::Kind::Integer)
        return v.readInt();
    const std::optional<QString> text = textOf(v, mistyped);
    return text ? parseInteger(*text) : std::nullopt;
}

// The raw members of one list element that any of the three lists uses.
struct Element {
    std::optional<QString> name, streamId, seriesId, icon, cover, categoryId, epgChannelId, containerExtension, rating,
        plot, cast, director, genre, releaseDate, tvArchive, tvArchiveDurationText;
    // An archive duration sent as a number lands here, one sent as text in
    // `tvArchiveDurationText`; archiveDays() looks at the number first.
    std::optional<qint64> added, num, tvArchiveDuration;
    bool tvArchiveIsOne = false;

    // Needed after every element, kept or skipped: a member the next element lacks would otherwise
    // keep the value of the one before.
    void reset() { *this = Element(); }
};

enum class ListKind { live, movie, series };

// Stores one member if this kind of list uses it. Other members are left unread, so `mistyped`
// counts only wrong types in members that matter here. A new member has to go under the case of
// its exact key length, or it is never compared.
void readMember(ListKind kind, QByteArrayView key, StreamValue &v, Element &e, qsizetype &mistyped)
{
    // Keys by length first: each element has a dozen or more members and lists run to six
    // figures.
    switch (key.size()) {
    case 3:
        if (key == "num" && kind == ListKind::live) {
            if (v.kind() == StreamValue::Kind::Integer)
                e.num = v.readInt();
            else if (const auto t = textOf(v, mistyped))
                e.num = parseInteger(*t);
        }
        return;
    case 4:
        if (key == "name")
            e.name = textOf(v, mistyped);
        else if (key == "plot" && kind == ListKind::series)
            e.plot = textOf(v, mistyped);
        else if (key == "cast" && kind == ListKind::series)
            e.cast = textOf(v, mistyped);
        return;
    case 5:
        if (key == "added")
            e.added = integerOf(v, mistyped);
        else if (key == "cover" && kind == ListKind::series)
            e.cover = textOf(v, mistyped);
        else if (key == "genre" && kind == ListKind::series)
            e.genre = textOf(v, mistyped);
        return;
    case 6:
        if (key == "rating" && kind != ListKind::live)
            e.rating = textOf(v, mistyped);
        return;
    case 8:
        if (key == "director" && kind == ListKind::series)
            e.director = textOf(v, mistyped);
        return;
    case 9:
        if (key == "stream_id" && kind != ListKind::series)
            e.streamId = textOf(v, mistyped);
        else if (key == "series_id" && kind == ListKind::series)
            e.seriesId = textOf(v, mistyped);
        return;
    case 10:
        // The archive is on for the number 1 or the text "1" and off for everything else. A
        // boolean true leaves it off and is counted as mistyped.
        if (key == "tv_archive" && kind == ListKind::live) {
            const StreamValue::Kind k = v.kind();
            if (k == StreamValue::Kind::Integer)
                e.tvArchiveIsOne = v.readInt() == 1;
            else if (const auto t = textOf(v, mistyped))
                e.tvArchiveIsOne = *t == u"1";
        }
        return;
    case 11:
        if (key == "stream_icon" && kind != ListKind::series)
            e.icon = textOf(v, mistyped);
        else if (key == "category_id")
            e.categoryId = textOf(v, mistyped);
        else if (key == "releaseDate" && kind == ListKind::series)
            e.releaseDate = textOf(v, mistyped);
        return;
    case 14:
        if (key == "epg_channel_id" && kind == ListKind::live)
            e.epgChannelId = textOf(v, mistyped);
        return;
    case 19:
        if (key == "container_extension" && kind == ListKind::movie)
            e.containerExtension = textOf(v, mistyped);
        else if (key == "tv_archive_duration" && kind == ListKind::live) {
            // Text is kept as it came and parsed in archiveDays(), which needs it only for a
            // channel whose archive is on.
            if (v.kind() == StreamValue::Kind::Integer)
                e.tvArchiveDuration = v.readInt();
            else
                e.tvArchiveDurationText = textOf(v, mistyped);
        }
        return;
    default:
        return;
    }
}

// Gives 0 when the archive is off and at least 1 when it is on, so 0 days always means no archive.
int archiveDays(const Element &e)
{
    if (!e.tvArchiveIsOne)
        return 0;
    qint64 days = 0;
    if (e.tvArchiveDuration)
        days = *e.tvArchiveDuration;
    else if (e.tvArchiveDurationText)
        days = parseInteger(*e.tvArchiveDurationText).value_or(0);
    // A missing, unreadable or negative duration becomes 1 day. The cap is applied before the
    // narrowing to int, so a huge value cannot wrap: "7" gives 7, 99999 gives 3650.
    return days <= 0 ? 1 : int(std::min<qint64>(days, 3650));
}

// The fallback covers a missing or unknown category id. A known category gives its own trimmed
// name.
QString groupOf(const XtreamCategoryMap &categories, const std::optional<QString> &categoryId, const QString &fallback)
{
    if (categoryId) {
        const auto found = categories.constFind(*categoryId);
        if (found != categories.constEnd())
            return UnicodeText::trimmed(*found);
    }
    return fallback;
}

// The path segment of a stream address: account texts may hold blanks, "/" or "#".
QString segment(const QString &text) { return urlEncode(text, UrlEncoding::PathSegment); }

void readList(QByteArray bytes, ListKind kind, const XtreamParseInput &input, const QString &userPass,
              XtreamParseOutput &out)
{
    // Has to come before the reader, which then gets valid UTF-8 without a byte order mark.
    bytes = XtreamCatalog::cleanUtf8(std::move(bytes));
    Element e;
    const QString liveBase = input.baseUrl + u"/live/"_s + userPass;
    const QString movieBase = input.baseUrl + u"/movie/"_s + userPass;
    const QString liveGroup = u"Canlı TV"_s;
    const QString movieGroup = u"Filmler"_s;
    const QString seriesGroup = u"Diziler"_s;
    qsizetype &mistyped = out.mistypedValues;
    auto member = [&](QByteArrayView key, StreamValue &v) { readMember(kind, key, v, e, mistyped); };
    // Runs at the end of each element and must leave `e` reset on every path out.
    auto done = [&] {
        if (kind == ListKind::series) {
            TVSeries::Fields f;
            f.name = e.name.value_or(u"Bilinmeyen Dizi"_s);
            f.logo = e.cover.value_or(QString());
            // The group is looked up while the category id is still in `e`; two lines down it is
            // moved out. The streams below keep the same order.
            f.group = groupOf(input.seriesCategories, e.categoryId, seriesGroup);
            f.seriesId = std::move(e.seriesId);
            f.categoryId = std::move(e.categoryId);
            f.plot = std::move(e.plot);
            f.cast = std::move(e.cast);
            f.director = std::move(e.director);
            f.rating = std::move(e.rating);
            f.genre = std::move(e.genre);
            f.releaseDate = std::move(e.releaseDate);
            f.dateAdded = e.added;
            out.series.emplace_back(std::move(f));
            e.reset();
            return;
        }
        // A stream without an id has no address to play.
        if (!e.streamId || UnicodeText::trimmed(*e.streamId).isEmpty()) {
            ++out.skippedElements;
            e.reset();
            return;
        }
        M3UChannel::Fields f;
        // Only the address gets the encoded id; the channel and the archive entry keep the id as
        // the panel sent it.
        const QString id = segment(*e.streamId);
        if (kind == ListKind::live) {
            f.name = e.name.value_or(u"Bilinmeyen"_s);
            f.url = liveBase + id + u".ts"_s;
            f.group = groupOf(input.liveCategories, e.categoryId, liveGroup);
            f.type = StreamType::live;
            if (e.epgChannelId) {
                const QString tvg = UnicodeText::trimmed(*e.epgChannelId);
                // Some values arrive as the word "null" in a string; that counts as no guide id,
                // like an empty one.
                if (!tvg.isEmpty() && tvg != u"null")
                    f.tvgId = tvg;
            }
            f.chno = e.num;
            // Copies the id, since it is moved into the channel further down. Every live channel
            // gets an entry, with 0 days when it has no archive.
            out.archive.push_back({*e.streamId, archiveDays(e)});
        } else {
            f.name = e.name.value_or(u"Bilinmeyen Filmler"_s);
            // `userPass` ends in "/", so id 42 with extension "mkv" ends the address in "/42.mkv";
            // a missing or empty extension gives "/42.mp4".
            const QString extension = e.containerExtension && !e.containerExtension->isEmpty()
                ? segment(*e.containerExtension)
                : u"mp4"_s;
            f.url = movieBase + id + u'.' + extension;
            f.group = groupOf(input.vodCategories, e.categoryId, movieGroup);
            f.type = StreamType::movie;
            f.rating = std::move(e.rating);
        }
        f.logo = e.icon.value_or(QString());
        f.streamId = std::move(e.streamId);
        f.categoryId = std::move(e.categoryId);
        f.dateAdded = e.added;
        out.channels.emplace_back(f);
        e.reset();
    };
    Json::Limits limits;
    limits.maxBytes = kMaxListBytes;
    // The reader gets the same counter that `done` raises for streams without an id, and it runs
    // on through all three lists.
    Json::readObjectList(std::move(bytes), member, done, limits, &out.skippedElements);
}

} // namespace

namespace XtreamCatalog {

// Drops a leading byte order mark and makes sure the rest is valid UTF-8. Valid input costs only
// the check and comes back unconverted.
QByteArray cleanUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return bytes;
    // Rare: a panel that mixes in Latin-1 bytes. Each malformed sequence becomes U+FFFD.
    return UnicodeText::fromUtf8(bytes).toUtf8();
}

XtreamParseOutput parse(XtreamParseInput input)
{
    XtreamParseOutput out;
    // Usernames and passwords are path segments of every stream address.
    const QString userPass = segment(input.username) + u'/' + segment(input.password) + u'/';
    // A rough guess of 400 bytes per element, used only to reserve room: 4,000,000 bytes reserve
    // 10,000 slots. A wrong guess costs memory or a reallocation, never an element.
    const auto estimate = [](const QByteArray &b) { return size_t(b.size() / 400); };
    out.channels.reserve(estimate(input.liveBytes) + estimate(input.vodBytes));
    out.series.reserve(estimate(input.seriesBytes));
    // Moving each list out of `input` lets its bytes go once it has been read, rather than holding
    // all three to the end. Live channels and movies share `out.channels`, live ones first.
    readList(std::exchange(input.liveBytes, {}), ListKind::live, input, userPass, out);
    readList(std::exchange(input.vodBytes, {}), ListKind::movie, input, userPass, out);
    readList(std::exchange(input.seriesBytes, {}), ListKind::series, input, userPass, out);
    return out;
}

// Elements that are not maps or have no id are passed over; when an id repeats, the later name
// replaces the earlier one.
XtreamCategoryMap categoryMap(const QCborArray &list)
{
    XtreamCategoryMap map;
    for (const QCborValue &element : list) {
        if (!element.isMap())
            continue;
        const QCborMap m = element.toMap();
        const std::optional<QString> id = Json::textOf(m.value(u"category_id"_s));
        if (!id)
            continue;
        const QCborValue name = m.value(u"category_name"_s);
        // Only text and numbers count as a name. With anything else the category stays in the map
        // under the placeholder name.
        const std::optional<QString> text = name.isString() || name.isInteger() || name.isDouble()
            ? Json::textOf(name)
            : std::nullopt;
        map.insert(*id, UnicodeText::trimmed(text.value_or(u"Bilinmeyen"_s)));
    }
    return map;
}

// Empty bytes and an answer that is not a list both give an empty array, so a caller cannot tell
// them from a list with no elements.
QCborArray decodeList(QByteArray bytes)
{
    if (bytes.isEmpty())
        return {};
    // The cleaned bytes are a temporary that lives to the end of this statement, which covers the
    // view for the whole parse.
    const QCborValue value = Json::parse(QByteArrayView(cleanUtf8(std::move(bytes))), Json::Limits{kMaxListBytes, 512});
    return value.isArray() ? value.toArray() : QCborArray();
}

QCborMap decodeMap(QByteArray bytes)
{
    const QCborValue value = Json::parse(QByteArrayView(cleanUtf8(std::move(bytes))), Json::Limits{kMaxListBytes, 512});
    return value.isMap() ? value.toMap() : QCborMap();
}

// Must stay in step with readMember() and archiveDays(), so both paths give a channel the same
// days. Nothing is returned only when the id is missing or empty; a channel without an archive
// gives an entry with 0 days.
std::optional<XtreamArchiveEntry> archiveEntryOf(const QCborMap &element)
{
    const std::optional<QString> id = Json::textOf(element.value(u"stream_id"_s));
    if (!id || id->isEmpty())
        return std::nullopt;
    const QCborValue archive = element.value(u"tv_archive"_s);
    const bool on = archive.isInteger() ? archive.toInteger() == 1 : Json::textOf(archive) == u"1"_s;
    if (!on)
        return XtreamArchiveEntry{*id, 0};
    const QCborValue duration = element.value(u"tv_archive_duration"_s);
    qint64 days = duration.isInteger() ? duration.toInteger()
                                       : parseInteger(Json::textOf(duration).value_or(QString())).value_or(0);
    // With the archive on, a duration of "5" gives 5, none gives 1 and 5000 gives 3650.
    return XtreamArchiveEntry{*id, days <= 0 ? 1 : int(std::min<qint64>(days, 3650))};
}

} // namespace XtreamCatalog
