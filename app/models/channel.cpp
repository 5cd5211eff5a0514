#include "models/channel.h"

#include "platform/unicode_text.h"
#include "models/item_key.h"

#include <QCborValue>

using namespace Qt::StringLiterals;

struct M3UChannel::Details {
    std::optional<QString> streamId;
    std::optional<QString> categoryId;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> rating;
    std::optional<QString> year;
    std::optional<QString> duration;
    std::optional<qint64> dateAdded;
    std::optional<QString> stillUrl;

    bool empty() const
    {
        return !streamId && !categoryId && !plot && !cast && !director && !rating && !year && !duration && !dateAdded
            && !stillUrl;
    }
};

namespace {

// Inside M3UChannel an absent tvgId is a null QString, so a present value must never be null.
QString presentText(const QString &text)
{
    return text.isNull() ? u""_s : text;
}

QCborValue textOrNull(const std::optional<QString> &text)
{
    return text ? QCborValue(*text) : QCborValue(QCborValue::Null);
}

QCborValue integerOrNull(const std::optional<qint64> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

// Reads one JSON map strictly: each reader notes the first value of the wrong kind.
class MapReader {
public:
    explicit MapReader(const QCborMap &map) : m_map(map) {}

    QString requiredText(QLatin1StringView key)
    {
        const QCborValue value = m_map.value(key);
        if (value.isUndefined() || value.isNull())
            return u""_s;
        if (!value.isString()) {
            fail(key, "text"_L1);
            return {};
        }
        return presentText(value.toString());
    }

    std::optional<QString> optionalText(QLatin1StringView key)
    {
        const QCborValue value = m_map.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            fail(key, "text"_L1);
            return std::nullopt;
        }
        return presentText(value.toString());
    }

    // An integer, or a number written as text; anything else reads as absent.
    std::optional<qint64> lenientInteger(QLatin1StringView key)
    {
        const QCborValue value = m_map.value(key);
        if (value.isInteger())
            return value.toInteger();
        if (value.isString())
            return UnicodeText::parseInteger(value.toString());
        return std::nullopt;
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void fail(QLatin1StringView key, QLatin1StringView expected)
    {
        if (m_error.isEmpty())
            m_error = QString(u"type error: \""_s + key + u"\" is not "_s + expected);
    }
    void failWith(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

private:
    const QCborMap &m_map;
    QString m_error;
};

} // namespace

M3UChannel::M3UChannel()
{
    setTexts(EntryTexts{});
}

M3UChannel::M3UChannel(const Fields &fields) : m_group(presentText(fields.group)), m_type(fields.type)
{
    EntryTexts texts{fields.name, fields.url, fields.logo, std::nullopt};
    if (fields.tvgId)
        texts.tvgId = QStringView(*fields.tvgId);
    setTexts(texts);
    if (fields.chno) {
        m_chno = *fields.chno;
        m_hasChno = true;
    }
    Details details{fields.streamId, fields.categoryId, fields.plot,     fields.cast,      fields.director,
                    fields.rating,   fields.year,       fields.duration, fields.dateAdded, fields.stillUrl};
    if (!details.empty()) {
        for (std::optional<QString> *text : {&details.streamId, &details.categoryId, &details.plot, &details.cast,
                                             &details.director, &details.rating, &details.year, &details.duration,
                                             &details.stillUrl}) {
            if (*text)
                **text = presentText(**text);
        }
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

// Copies name, URL, logo, guide id and item key into one allocation, each followed by a
// terminating zero, and points the five texts into it. QString's data pointer may point
// anywhere inside its shared block, so each text behaves like any other QString (a change
// detaches it); the block lives while any of them does. One allocation instead of five
// keeps a 200,000-item catalogue a fifth smaller and much faster to build.
void M3UChannel::setTexts(const EntryTexts &texts)
{
    const std::optional<ItemKey::XtreamUrl> xtream = ItemKey::parseXtreamUrl(texts.url);
    std::optional<QString> unusualKey; // a host whose lower case changes its length
    qsizetype keyLength = 0;
    if (xtream) {
        bool asciiHost = true;
        for (QChar c : xtream->host)
            asciiHost = asciiHost && c.unicode() < 0x80;
        if (asciiHost)
            keyLength = 3 + xtream->host.size() + 1 + xtream->kind.size() + 1 + xtream->id.size();
        else
            unusualKey = ItemKey::xtreamKey(texts.url);
    }
    const qsizetype tvgLength = texts.tvgId ? texts.tvgId->size() + 1 : 0;
    const qsizetype total = texts.name.size() + 1 + texts.url.size() + 1 + texts.logo.size() + 1 + tvgLength
        + (keyLength ? keyLength + 1 : 0);
    QString block(total, Qt::Uninitialized);
    char16_t *const base = reinterpret_cast<char16_t *>(block.data());
    char16_t *out = base;
    auto put = [&out](QStringView text) {
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        out += text.size();
    };
    auto slice = [&block, base](const char16_t *begin, const char16_t *end) {
        QString::DataPointer data = block.data_ptr(); // shares the block
        data.ptr = const_cast<char16_t *>(begin);
        data.size = end - begin;
        return QString(std::move(data));
    };
    auto section = [&](QStringView text) {
        const char16_t *begin = out;
        put(text);
        *out++ = 0;
        return slice(begin, out - 1);
    };
    m_name = section(texts.name);
    m_url = section(texts.url);
    m_logo = section(texts.logo);
    if (texts.tvgId)
        m_tvgId = section(*texts.tvgId);
    if (keyLength) {
        const char16_t *begin = out;
        put(u"xt|");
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
        m_key = unusualKey ? *std::move(unusualKey) : m_url;
    }
    Q_ASSERT(out - base == total);
}

std::optional<QString> M3UChannel::streamId() const { return m_details ? m_details->streamId : std::nullopt; }
std::optional<QString> M3UChannel::categoryId() const { return m_details ? m_details->categoryId : std::nullopt; }
std::optional<QString> M3UChannel::plot() const { return m_details ? m_details->plot : std::nullopt; }
std::optional<QString> M3UChannel::cast() const { return m_details ? m_details->cast : std::nullopt; }
std::optional<QString> M3UChannel::director() const { return m_details ? m_details->director : std::nullopt; }
std::optional<QString> M3UChannel::rating() const { return m_details ? m_details->rating : std::nullopt; }
std::optional<QString> M3UChannel::year() const { return m_details ? m_details->year : std::nullopt; }
std::optional<QString> M3UChannel::duration() const { return m_details ? m_details->duration : std::nullopt; }
std::optional<qint64> M3UChannel::dateAdded() const { return m_details ? m_details->dateAdded : std::nullopt; }
std::optional<QString> M3UChannel::stillUrl() const { return m_details ? m_details->stillUrl : std::nullopt; }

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
    if (m_details) {
        fields.streamId = m_details->streamId;
        fields.categoryId = m_details->categoryId;
        fields.plot = m_details->plot;
        fields.cast = m_details->cast;
        fields.director = m_details->director;
        fields.rating = m_details->rating;
        fields.year = m_details->year;
        fields.duration = m_details->duration;
        fields.dateAdded = m_details->dateAdded;
        fields.stillUrl = m_details->stillUrl;
    }
    fields.tvgId = tvgId();
    fields.chno = chno();
    return fields;
}

M3UChannel M3UChannel::copyWith(std::optional<QString> stillUrl) const
{
    M3UChannel copy = *this;
    Details details = m_details ? *m_details : Details{};
    details.stillUrl = stillUrl ? std::optional<QString>(presentText(*stillUrl)) : std::nullopt;
    copy.m_details = details.empty() ? nullptr : std::make_shared<const Details>(std::move(details));
    return copy;
}

QCborMap M3UChannel::toJson() const
{
    QCborMap map;
    map.insert("name"_L1, m_name);
    map.insert("url"_L1, m_url);
    map.insert("logo"_L1, m_logo);
    map.insert("group"_L1, m_group);
    map.insert("type"_L1, static_cast<qint64>(m_type));
    map.insert("streamId"_L1, textOrNull(streamId()));
    map.insert("categoryId"_L1, textOrNull(categoryId()));
    map.insert("plot"_L1, textOrNull(plot()));
    map.insert("cast"_L1, textOrNull(cast()));
    map.insert("director"_L1, textOrNull(director()));
    map.insert("rating"_L1, textOrNull(rating()));
    map.insert("year"_L1, textOrNull(year()));
    map.insert("duration"_L1, textOrNull(duration()));
    map.insert("tvgId"_L1, textOrNull(tvgId()));
    map.insert("dateAdded"_L1, integerOrNull(dateAdded()));
    map.insert("chno"_L1, integerOrNull(chno()));
    return map;
}

std::optional<M3UChannel> M3UChannel::fromJson(const QCborMap &map, QString *error)
{
    MapReader read(map);
    Fields fields;
    fields.name = read.requiredText("name"_L1);
    fields.url = read.requiredText("url"_L1);
    fields.logo = read.requiredText("logo"_L1);
    fields.group = read.requiredText("group"_L1);

    const QCborValue type = map.value("type"_L1);
    if (type.isInteger()) {
        const qint64 index = type.toInteger();
        if (index < 0 || index > 2)
            read.failWith(QString(u"range error: \"type\" "_s + QString::number(index) + u" is not 0, 1 or 2"_s));
        else
            fields.type = static_cast<StreamType>(index);
    } else if (!type.isUndefined() && !type.isNull()) {
        read.fail("type"_L1, "an integer"_L1);
    }

    fields.streamId = read.optionalText("streamId"_L1);
    fields.categoryId = read.optionalText("categoryId"_L1);
    fields.plot = read.optionalText("plot"_L1);
    fields.cast = read.optionalText("cast"_L1);
    fields.director = read.optionalText("director"_L1);
    fields.rating = read.optionalText("rating"_L1);
    fields.year = read.optionalText("year"_L1);
    fields.duration = read.optionalText("duration"_L1);
    fields.tvgId = read.optionalText("tvgId"_L1);
    fields.dateAdded = read.lenientInteger("dateAdded"_L1);
    fields.chno = read.lenientInteger("chno"_L1);

    if (read.failed()) {
        if (error)
            *error = read.error();
        return std::nullopt;
    }
    return M3UChannel(std::move(fields));
}

QCborMap TVSeries::toJson() const
{
    QCborMap map;
    map.insert("name"_L1, m_fields.name);
    map.insert("logo"_L1, m_fields.logo);
    map.insert("group"_L1, m_fields.group);
    map.insert("seriesId"_L1, textOrNull(m_fields.seriesId));
    map.insert("categoryId"_L1, textOrNull(m_fields.categoryId));
    map.insert("plot"_L1, textOrNull(m_fields.plot));
    map.insert("cast"_L1, textOrNull(m_fields.cast));
    map.insert("director"_L1, textOrNull(m_fields.director));
    map.insert("rating"_L1, textOrNull(m_fields.rating));
    map.insert("year"_L1, textOrNull(m_fields.year));
    map.insert("genre"_L1, textOrNull(m_fields.genre));
    map.insert("releaseDate"_L1, textOrNull(m_fields.releaseDate));
    map.insert("dateAdded"_L1, integerOrNull(m_fields.dateAdded));
    return map;
}

std::optional<TVSeries> TVSeries::fromJson(const QCborMap &map, QString *error)
{
    MapReader read(map);
    Fields fields;
    fields.name = read.requiredText("name"_L1);
    fields.logo = read.requiredText("logo"_L1);
    fields.group = read.requiredText("group"_L1);
    fields.seriesId = read.optionalText("seriesId"_L1);
    fields.categoryId = read.optionalText("categoryId"_L1);
    fields.plot = read.optionalText("plot"_L1);
    fields.cast = read.optionalText("cast"_L1);
    fields.director = read.optionalText("director"_L1);
    fields.rating = read.optionalText("rating"_L1);
    fields.year = read.optionalText("year"_L1);
    fields.genre = read.optionalText("genre"_L1);
    fields.releaseDate = read.optionalText("releaseDate"_L1);
    fields.dateAdded = read.lenientInteger("dateAdded"_L1);
    if (read.failed()) {
        if (error)
            *error = read.error();
        return std::nullopt;
    }
    return TVSeries(std::move(fields));
}
