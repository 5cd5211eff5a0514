#include "metadata/tmdb_models.h"

#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/json_internal.h"

#include <QCborArray>
#include <QCborValue>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <simdjson.h>

using namespace Qt::StringLiterals;

// The readers below are written once over two kinds of value: maps the JSON codec built
// (stored records, the hosted cache's rows) and simdjson's document of a TMDB answer, from
// which a record takes only what it keeps instead of building a value of everything TMDB sent.

namespace {

// Every key a reader looks up. Members of simdjson's objects are sorted by these once each.
enum class Key : quint8 {
    Id, Title, Name, OriginalTitle, OriginalName, Overview, Tagline, PosterPath, TextlessPosterPath,
    BackdropPath, MediaType, VoteAverage, ReleaseDate, FirstAirDate, Images, OriginalLanguage,
    OriginalLanguageOld, Runtime, Genres, GenreIds, VoteCount, Seasons, Videos, Similar, Recommendations,
    Credits, Status, ImdbId, ExternalIds, CachedAt, Logos, Posters, Results, Cast, FilePath, FilePathOld,
    AspectRatio, Height, Width, Iso6391, Iso6391Old, StillPath, StillPathOld, EpisodeNumber,
    EpisodeNumberOld, SeasonNumber, SeasonNumberOld, AirDate, AirDateOld, PosterPathOld, EpisodeCount,
    EpisodeCountOld, VideoKey, Site, Type, Character, ProfilePath, ProfilePathOld, Page, TotalPages,
    TotalResults,
    Other, // a key no reader looks up
};
constexpr size_t kKeyCount = size_t(Key::Other);

// In the order of Key.
constexpr std::array<std::string_view, kKeyCount> kKeyNames{
    "id", "title", "name", "original_title", "original_name", "overview", "tagline", "poster_path",
    "textless_poster_path", "backdrop_path", "media_type", "vote_average", "release_date", "first_air_date",
    "images", "original_language", "originalLanguage", "runtime", "genres", "genre_ids", "vote_count", "seasons",
    "videos", "similar", "recommendations", "credits", "status", "imdb_id", "external_ids", "cached_at", "logos",
    "posters", "results", "cast", "file_path", "filePath", "aspect_ratio", "height", "width", "iso_639_1",
    "iso6391", "still_path", "stillPath", "episode_number", "episodeNumber", "season_number", "seasonNumber",
    "air_date", "airDate", "posterPath", "episode_count", "episodeCount", "key", "site", "type", "character",
    "profile_path", "profilePath", "page", "total_pages", "total_results",
};

// A member's key is found through a table of the key names, hashed by length and three of
// their characters: one probe for most keys, a few for a key no reader looks up.
constexpr quint32 keyHash(const char *name, size_t size)
{
    const quint32 mixed = quint32(size) * 0x9E3779B1u ^ quint32(quint8(name[0])) << 8
                          ^ quint32(quint8(name[size / 2])) << 16 ^ quint32(quint8(name[size - 1]));
    return (mixed * 0x85EBCA6Bu) >> 24;
}

constexpr size_t kKeySlots = 256; // a power of two, well above the number of keys
constexpr quint8 kNoKey = 0xFF;

// The lookup tables in one object: the slots, then the names' characters in place. String
// literals would be placed wherever the linker puts the library's other texts, and a fresh
// process faults in each page it reads; here sorting an object's members reads one or two.
struct KeyTables {
    struct Name {
        std::array<char, 24> text;
        quint8 size;
    };
    std::array<quint8, kKeySlots> slotKeys;
    std::array<Name, kKeyCount> names;
};

constexpr KeyTables makeKeyTables()
{
    KeyTables tables{};
    tables.slotKeys.fill(kNoKey);
    for (size_t key = 0; key < kKeyCount; ++key) {
        const std::string_view name = kKeyNames[key];
        for (size_t i = 0; i < name.size(); ++i)
            tables.names[key].text[i] = name[i];
        tables.names[key].size = quint8(name.size());
        size_t slot = keyHash(name.data(), name.size());
        while (tables.slotKeys[slot] != kNoKey)
            slot = (slot + 1) % kKeySlots;
        tables.slotKeys[slot] = quint8(key);
    }
    return tables;
}
constexpr KeyTables kKeyTables = makeKeyTables();

static_assert(
    [] {
        for (std::string_view name : kKeyNames) {
            if (name.empty() || name.size() >= std::tuple_size_v<decltype(KeyTables::Name::text)>)
                return false;
        }
        return true;
    }(),
    "every key has its name, short enough for the table");

// Compares short texts in a few word loads instead of a call.
bool sameBytes(const char *a, const char *b, size_t size)
{
    auto load8 = [](const char *p) {
        quint64 word;
        std::memcpy(&word, p, 8);
        return word;
    };
    auto load4 = [](const char *p) {
        quint32 word;
        std::memcpy(&word, p, 4);
        return word;
    };
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8) {
            if (load8(a + i) != load8(b + i))
                return false;
        }
        return load8(a + size - 8) == load8(b + size - 8); // the last word overlaps the one before
    }
    if (size >= 4)
        return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

Key keyOf(std::string_view name)
{
    if (name.empty())
        return Key::Other;
    for (size_t slot = keyHash(name.data(), name.size());; slot = (slot + 1) % kKeySlots) {
        const quint8 key = kKeyTables.slotKeys[slot];
        if (key == kNoKey)
            return Key::Other;
        const KeyTables::Name &candidate = kKeyTables.names[key];
        if (candidate.size == name.size() && sameBytes(candidate.text.data(), name.data(), name.size()))
            return Key(key);
    }
}

QLatin1StringView nameOf(Key key)
{
    const KeyTables::Name &name = kKeyTables.names[size_t(key)];
    return QLatin1StringView(name.text.data(), qsizetype(name.size));
}

[[noreturn]] void wrongKind(Key key, const char *kind)
{
    throw FormatError(QString(u"type error: \""_s + nameOf(key) + u"\" is not " + QLatin1StringView(kind)));
}

// ---- values of the codec's maps ----

class CborFields;

class CborNode {
public:
    explicit CborNode(QCborValue value) : m_value(std::move(value)) {}

    bool absent() const { return m_value.isUndefined() || m_value.isNull(); }
    bool isText() const { return m_value.isString(); }
    bool isInteger() const { return m_value.isInteger(); }
    bool isDouble() const { return m_value.isDouble(); }
    bool isMap() const { return m_value.isMap(); }
    bool isList() const { return m_value.isArray(); }

    QString text() const { return m_value.toString(); }
    qint64 integer() const { return m_value.toInteger(); }
    double real() const { return m_value.toDouble(); }
    inline CborFields fields() const;
    QCborMap map() const { return m_value.toMap(); }
    qsizetype count() const { return m_value.toArray().size(); }
    template <typename Visit>
    void forEach(Visit &&visit) const
    {
        const QCborArray list = m_value.toArray();
        for (const QCborValue &element : list)
            visit(CborNode(element));
    }

private:
    QCborValue m_value;
};

class CborFields {
public:
    explicit CborFields(QCborMap map) : m_map(std::move(map)) {}
    explicit CborFields(const CborNode &node) : m_map(node.map()) {}
    CborNode operator[](Key key) const { return CborNode(m_map.value(nameOf(key))); }

private:
    QCborMap m_map;
};

CborFields CborNode::fields() const
{
    return CborFields(*this);
}

// ---- values of simdjson's document ----

// The texts of one record read from a TMDB answer, written one after another into shared
// blocks instead of one allocation each: a details answer holds some 440 texts (41 similar
// titles, the cast), and allocating, converting and freeing them one by one cost about as much
// as parsing the answer. Each text is an ordinary QString sharing its block, so a text kept
// after its record is gone keeps that block alive; a block is small, so that costs little.
// Long texts get an allocation of their own.
//
// A block's references are counted ahead: as many as it could ever hand out (each text takes
// at least its ending zero) are added while no other thread can see the block, each text
// adopts one of them instead of an atomic increment of its own, and those left over are
// given back in one step when the block is done.
class TextBlocks {
public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks &) = delete;
    TextBlocks &operator=(const TextBlocks &) = delete;
    ~TextBlocks()
    {
        giveBackReserve();
        giveBackIntegerReserve();
    }

    [[gnu::hot]] QString text(std::string_view utf8)
    {
        const qsizetype bytes = qsizetype(utf8.size()); // UTF-16 never takes more units than UTF-8 bytes
        if (bytes >= 3 && utf8[0] == '\xef' && Json::Internal::startsWithByteOrderMark(utf8))
            return Json::Internal::textString(utf8);
        if (bytes >= kLongText)
            return longText(utf8);
        if (bytes + 1 > m_left)
            startBlock();
        char16_t *begin = m_free;
        const qsizetype units = widen(utf8, begin);
        begin[units] = 0; // a QString's text ends with a zero
        m_free += units + 1;
        m_left -= units + 1;
        --m_reserved;
        return QString(QString::DataPointer(m_header, begin, units)); // adopts a reserved reference
    }

private:
    // Writes UTF-8 text (no byte-order mark) as UTF-16 at `out`, room for as many units as
    // bytes; returns the units written.
    [[gnu::hot]] static qsizetype widen(std::string_view utf8, char16_t *out)
    {
        const qsizetype bytes = qsizetype(utf8.size());
        if (widenAscii(utf8.data(), bytes, out))
            return bytes;
        // Decoded again as UTF-8, which simdjson has validated.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(utf8.data(), bytes));
        return qsizetype(reinterpret_cast<const char16_t *>(end) - out);
    }

    // A long text in an allocation of its own, written by the same steps as a block's texts
    // (rather than through the codec's text reader, whose extra ASCII scan, byte-order mark
    // check and conversion are code and data a fresh process would fault in for them alone).
    [[gnu::hot]] static QString longText(std::string_view utf8)
    {
        QString text(qsizetype(utf8.size()), Qt::Uninitialized);
        text.resize(widen(utf8, reinterpret_cast<char16_t *>(text.data())));
        return text;
    }

    [[gnu::hot]] void startBlock()
    {
        giveBackReserve();
        m_block = QString(kBlockUnits, Qt::Uninitialized);
        m_free = reinterpret_cast<char16_t *>(m_block.data()); // before the count: data() of a shared text copies it
        m_left = kBlockUnits;
        m_header = m_block.data_ptr().d_ptr();
        m_reserved = int(kBlockUnits);
        m_header->ref_.storeRelaxed(m_header->ref_.loadRelaxed() + m_reserved); // the block is this thread's alone
    }

    // Texts already handed out may be gone by now; the block itself still holds its own reference.
    void giveBackReserve()
    {
        if (m_reserved > 0)
            m_header->ref_.fetchAndSubOrdered(m_reserved);
        m_reserved = 0;
    }

    // Writes ASCII bytes as UTF-16 units; false, with `out` partly written, at a byte that is not ASCII.
    [[gnu::hot]] static bool widenAscii(const char *in, qsizetype size, char16_t *out)
    {
#if defined(__SSE2__)
        // 16 bytes at a time, the last step overlapping the one before; a shorter text in two
        // overlapping steps of 8 (most of a record's texts are image paths, dates and names).
        const __m128i zero = _mm_setzero_si128();
        auto widen16 = [&](qsizetype at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
            return _mm_movemask_epi8(bytes) == 0;
        };
        auto widen8 = [&](qsizetype at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
            return _mm_movemask_epi8(bytes) == 0;
        };
        if (size >= 16) {
            for (qsizetype i = 0; i + 16 < size; i += 16) {
                if (!widen16(i))
                    return false;
            }
            return widen16(size - 16);
        }
        if (size >= 8)
            return widen8(0) && widen8(size - 8);
#endif
        unsigned char high = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(in[i]);
            high |= byte;
            out[i] = byte;
        }
        return (high & 0x80) == 0;
    }

    static constexpr qsizetype kBlockUnits = 2048;
    static constexpr qsizetype kLongText = kBlockUnits / 4;

    QString m_block;
    QTypedArrayData<char16_t> *m_header = nullptr; // m_block's
    int m_reserved = 0;                            // references of m_block not handed out yet
    char16_t *m_free = nullptr;
    qsizetype m_left = 0;

public:
    // The integer lists of a record (the genre ids of each of some 40 similar titles and
    // recommendations, a few ids each), written one after another into shared blocks the
    // same way: each list is an ordinary QList sharing its block. `fill` writes the list's
    // `size` integers or throws, and then no list is handed out.
    template <typename Fill>
    [[gnu::hot]] QList<qint64> integers(qsizetype size, Fill fill)
    {
        if (size == 0 || size > kLongIntegers) {
            QList<qint64> list(size);
            fill(list.data());
            return list;
        }
        if (size > m_integersLeft)
            startIntegerBlock();
        qint64 *const begin = m_integersFree;
        fill(begin);
        m_integersFree += size;
        m_integersLeft -= size;
        --m_integersReserved;
        return QList<qint64>(QArrayDataPointer<qint64>(m_integersHeader, begin, size)); // adopts a reserved reference
    }

private:
    [[gnu::hot]] void startIntegerBlock()
    {
        giveBackIntegerReserve();
        const auto [header, data] = QTypedArrayData<qint64>::allocate(kIntegerBlock);
        if (!header)
            qBadAlloc();
        m_integerBlock = QList<qint64>(QArrayDataPointer<qint64>(header, data, 0)); // holds the block's own reference
        m_integersFree = data;
        m_integersLeft = kIntegerBlock;
        m_integersHeader = header;
        m_integersReserved = int(kIntegerBlock); // each list takes at least one integer
        m_integersHeader->ref_.storeRelaxed(m_integersHeader->ref_.loadRelaxed() + m_integersReserved);
    }

    void giveBackIntegerReserve()
    {
        if (m_integersReserved > 0)
            m_integersHeader->ref_.fetchAndSubOrdered(m_integersReserved);
        m_integersReserved = 0;
    }

    static constexpr qsizetype kIntegerBlock = 256;
    static constexpr qsizetype kLongIntegers = kIntegerBlock / 4;

    QList<qint64> m_integerBlock;
    QTypedArrayData<qint64> *m_integersHeader = nullptr; // m_integerBlock's
    int m_integersReserved = 0;                          // references of m_integerBlock not handed out yet
    qint64 *m_integersFree = nullptr;
    qsizetype m_integersLeft = 0;
};

// Gives back the references texts hold on their storage, one atomic step per block instead of
// one per text: a record read from an answer holds some 440 texts in a few shared blocks
// (TextBlocks), and letting them go one by one cost as much as making them. A text let go here
// is left null, so its own destructor has nothing left to do. Only for texts about to be
// destroyed.
class TextReleases {
public:
    TextReleases() = default;
    TextReleases(const TextReleases &) = delete;
    TextReleases &operator=(const TextReleases &) = delete;
    ~TextReleases() { giveBack(); }

    [[gnu::hot]] void release(QString &text)
    {
        QTypedArrayData<char16_t> *const header = text.data_ptr().d_ptr();
        if (!header)
            return; // a null text or a literal holds no reference
        if (header != m_header) {
            giveBack();
            m_header = header;
        }
        ++m_count;
        new (&text) QString(); // its reference is now this one's to give back
    }

    void release(std::optional<QString> &text)
    {
        if (text)
            release(*text);
    }

    // The texts of a list's elements, when no other copy of the list shares them.
    template <typename T, typename Release>
    void releaseEach(std::optional<QList<T>> &list, Release release)
    {
        if (!list || !list->isDetached())
            return;
        for (T &element : *list) // not shared: iterating does not copy the list
            release(*this, element);
    }

private:
    [[gnu::hot]] void giveBack()
    {
        if (m_count > 0 && m_header->ref_.fetchAndSubOrdered(m_count) == m_count)
            QTypedArrayData<char16_t>::deallocate(m_header);
        m_count = 0;
    }

    QTypedArrayData<char16_t> *m_header = nullptr;
    int m_count = 0; // references of m_header's block taken from texts and not given back yet
};

// Numbers read as the codec reads them: an integer only from simdjson's signed integers, a
// larger one as a double. The numbers simdjson reads otherwise never get here (see
// Json::Internal::readDocument).

class DomFields;

class DomNode {
public:
    DomNode() = default; // a missing member
    DomNode(simdjson::dom::element element, TextBlocks *texts) : m_element(element), m_texts(texts), m_present(true) {}

    bool absent() const { return !m_present || type() == Type::NULL_VALUE; }
    bool isText() const { return m_present && type() == Type::STRING; }
    bool isInteger() const { return m_present && type() == Type::INT64; }
    bool isDouble() const { return m_present && (type() == Type::DOUBLE || type() == Type::UINT64); }
    bool isMap() const { return m_present && type() == Type::OBJECT; }
    bool isList() const { return m_present && type() == Type::ARRAY; }

    QString text() const
    {
        const std::string_view utf8 = m_element.get_string().value_unsafe();
        return m_texts ? m_texts->text(utf8) : Json::Internal::textString(utf8);
    }
    qint64 integer() const { return m_element.get_int64().value_unsafe(); }
    double real() const
    {
        return type() == Type::UINT64 ? double(m_element.get_uint64().value_unsafe())
                                      : m_element.get_double().value_unsafe();
    }
    inline DomFields fields() const;
    simdjson::dom::object object() const { return m_element.get_object().value_unsafe(); }
    qsizetype count() const { return qsizetype(m_element.get_array().value_unsafe().size()); }
    template <typename Visit>
    void forEach(Visit &&visit) const
    {
        const simdjson::dom::array list = m_element.get_array().value_unsafe();
        for (simdjson::dom::element element : list)
            visit(DomNode(element, m_texts));
    }
    TextBlocks *texts() const { return m_texts; }

private:
    using Type = simdjson::dom::element_type;
    Type type() const { return m_element.type(); }

    simdjson::dom::element m_element;
    TextBlocks *m_texts = nullptr;
    bool m_present = false;
};

// The members of one object that some reader looks up, sorted in one pass over the object. A
// repeated key takes its last value, as the codec reads it.
class DomFields {
public:
    explicit DomFields(const DomNode &node) : DomFields(node.object(), node.texts()) {}
    DomFields(simdjson::dom::object object, TextBlocks *texts) : m_texts(texts)
    {
        m_slots.fill(0);
        for (auto member = object.begin(); member != object.end(); ++member) {
            const Key key = keyOf(member.key());
            if (key == Key::Other)
                continue;
            quint8 &slot = m_slots[size_t(key)];
            if (!slot)
                slot = ++m_used;
            m_values[slot - 1].element = member.value();
        }
    }

    DomNode operator[](Key key) const
    {
        const quint8 slot = m_slots[size_t(key)];
        return slot ? DomNode(m_values[slot - 1].element, m_texts) : DomNode();
    }

private:
    TextBlocks *m_texts;
    // Left unset until a member fills it: an object has only a few of the keys.
    union Value {
        Value() {}
        simdjson::dom::element element;
    };
    std::array<quint8, kKeyCount> m_slots; // 1 + the index of a key's value, 0 when missing
    quint8 m_used = 0;
    std::array<Value, kKeyCount> m_values;
};

DomFields DomNode::fields() const
{
    return DomFields(*this);
}

// ---- the reading rules ----

template <typename Node>
std::optional<QString> optText(const Node &value, Key key)
{
    if (value.absent())
        return std::nullopt;
    if (!value.isText())
        wrongKind(key, "text");
    return value.text();
}

template <typename Fields>
std::optional<QString> textAt(const Fields &map, Key key)
{
    return optText(map[key], key);
}

// The value under `key`, else under the older spelling `older`.
template <typename Fields>
std::optional<QString> textAt(const Fields &map, Key key, Key older)
{
    if (std::optional<QString> value = textAt(map, key))
        return value;
    return textAt(map, older);
}

template <typename Node>
std::optional<qint64> optInt(const Node &value, Key key)
{
    if (value.absent())
        return std::nullopt;
    if (!value.isInteger())
        wrongKind(key, "an integer");
    return value.integer();
}

template <typename Fields>
std::optional<qint64> intAt(const Fields &map, Key key)
{
    return optInt(map[key], key);
}

template <typename Fields>
std::optional<qint64> intAt(const Fields &map, Key key, Key older)
{
    if (std::optional<qint64> value = intAt(map, key))
        return value;
    return intAt(map, older);
}

template <typename Fields>
qint64 requiredInt(const Fields &map, Key key)
{
    const auto value = map[key];
    if (!value.isInteger())
        wrongKind(key, "an integer");
    return value.integer();
}

template <typename Fields>
QString requiredText(const Fields &map, Key key)
{
    const auto value = map[key];
    if (!value.isText())
        wrongKind(key, "text");
    return value.text();
}

template <typename Fields>
std::optional<double> numberAt(const Fields &map, Key key)
{
    const auto value = map[key];
    if (value.absent())
        return std::nullopt;
    if (value.isInteger())
        return double(value.integer());
    // A number beyond range (JSON's "1e999") cannot be written back: refused like a wrong kind.
    if (!value.isDouble() || !std::isfinite(value.real()))
        wrongKind(key, "a finite number");
    return value.real();
}

// Maps count only as maps: anything else under such a key is treated as absent.
template <typename Fields>
auto mapAt(const Fields &map, Key key)
{
    using Part = decltype(map[key].fields());
    const auto value = map[key];
    if (!value.isMap())
        return std::optional<Part>();
    return std::optional<Part>(std::in_place, value); // built in place: simdjson's sorting is not small
}

// Whether `value` holds a list: false when absent or null, a failure for anything else.
template <typename Node>
bool isPresentList(const Node &value, Key key)
{
    if (value.absent())
        return false;
    if (!value.isList())
        wrongKind(key, "a list");
    return true;
}

// Every element of the list `value` read as a map by `read`; none when absent or null.
template <typename T, typename Node, typename Read>
std::optional<QList<T>> optMapList(const Node &value, Key key, Read read)
{
    if (!isPresentList(value, key))
        return std::nullopt;
    QList<T> result;
    result.reserve(value.count());
    value.forEach([&](const Node &element) {
        if (!element.isMap())
            wrongKind(key, "a list of maps");
        result.append(read(element.fields()));
    });
    return result;
}

template <typename Fields>
TmdbImage readImage(const Fields &map)
{
    TmdbImage image;
    image.filePath = textAt(map, Key::FilePath, Key::FilePathOld).value_or(QString());
    image.aspectRatio = numberAt(map, Key::AspectRatio).value_or(1.0);
    image.height = intAt(map, Key::Height).value_or(0);
    image.width = intAt(map, Key::Width).value_or(0);
    image.iso6391 = textAt(map, Key::Iso6391, Key::Iso6391Old);
    return image;
}

template <typename Fields>
TmdbEpisode readEpisode(const Fields &map)
{
    TmdbEpisode episode;
    episode.id = requiredInt(map, Key::Id);
    episode.name = textAt(map, Key::Name).value_or(QString());
    episode.overview = textAt(map, Key::Overview);
    episode.stillPath = textAt(map, Key::StillPath, Key::StillPathOld);
    episode.episodeNumber = intAt(map, Key::EpisodeNumber, Key::EpisodeNumberOld).value_or(0);
    episode.seasonNumber = intAt(map, Key::SeasonNumber, Key::SeasonNumberOld).value_or(0);
    episode.voteAverage = numberAt(map, Key::VoteAverage);
    episode.airDate = textAt(map, Key::AirDate, Key::AirDateOld);
    episode.runtime = intAt(map, Key::Runtime);
    return episode;
}

template <typename Fields>
TmdbSeason readSeason(const Fields &map)
{
    TmdbSeason season;
    season.id = requiredInt(map, Key::Id);
    season.name = textAt(map, Key::Name).value_or(QString());
    season.overview = textAt(map, Key::Overview);
    season.posterPath = textAt(map, Key::PosterPath, Key::PosterPathOld);
    season.seasonNumber = intAt(map, Key::SeasonNumber, Key::SeasonNumberOld).value_or(0);
    season.episodeCount = intAt(map, Key::EpisodeCount, Key::EpisodeCountOld);
    return season;
}

template <typename Fields>
TmdbVideo readVideo(const Fields &map)
{
    TmdbVideo video;
    video.id = requiredText(map, Key::Id);
    video.key = requiredText(map, Key::VideoKey);
    video.name = textAt(map, Key::Name).value_or(u"N/A"_s);
    video.site = textAt(map, Key::Site).value_or(u"N/A"_s);
    video.type = textAt(map, Key::Type).value_or(u"N/A"_s);
    return video;
}

template <typename Fields>
TmdbCast readCast(const Fields &map)
{
    TmdbCast cast;
    cast.id = requiredInt(map, Key::Id);
    cast.name = textAt(map, Key::Name).value_or(u"N/A"_s);
    cast.character = textAt(map, Key::Character);
    cast.profilePath = textAt(map, Key::ProfilePath, Key::ProfilePathOld);
    return cast;
}

template <typename Fields>
TmdbGenre readGenre(const Fields &map)
{
    return {requiredInt(map, Key::Id), textAt(map, Key::Name).value_or(QString())};
}

// The best poster without text among `images`.`posters`: the highest vote, the earlier on
// equal votes, a poster without a vote counting as 0. Posters of another shape are passed over.
template <typename Fields>
std::optional<QString> textlessPoster(const std::optional<Fields> &images)
{
    if (!images)
        return std::nullopt;
    const auto posters = (*images)[Key::Posters];
    if (!posters.isList())
        return std::nullopt;
    double bestScore = -1;
    std::optional<std::remove_cvref_t<decltype(posters)>> best;
    posters.forEach([&](const auto &element) {
        if (!element.isMap())
            return;
        const auto poster = element.fields();
        if (!poster[Key::Iso6391].absent())
            return;
        const auto vote = poster[Key::VoteAverage];
        const double score = vote.isInteger() ? double(vote.integer()) : vote.isDouble() ? vote.real() : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = element;
        }
    });
    if (!best)
        return std::nullopt;
    const auto path = best->fields()[Key::FilePath];
    if (!path.isText())
        return std::nullopt;
    return path.text();
}

// "cached_at": the zone it names, or local time without one (older stored records).
QDateTime parseCachedAt(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw FormatError(u"format error: \"cached_at\" is not an ISO-8601 time"_s);
    return time;
}

QString writeCachedAt(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u'Z';
}

QCborValue orNull(const std::optional<QString> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<qint64> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<double> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

template <typename List>
QCborValue listOrNull(const std::optional<List> &list)
{
    if (!list)
        return QCborValue(QCborValue::Null);
    QCborArray array;
    for (const auto &element : *list)
        array.append(element.toJson());
    return array;
}

// Runs `read`, turning a failed read into none and its reason.
template <typename Read>
[[gnu::hot]] auto readOrFail(QString *error, Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const FormatError &e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}


// ---- the one-pass reader of simdjson's document ----
//
// A TMDB answer is read in one pass over each object's members: a member's key is told by its
// length and bytes, and its value read straight into the record's field, instead of sorting
// every object's members into a table of all the keys (DomFields) and looking each field up
// after. The pass handles only well-formed records: at a repeated key or a value of the wrong
// kind it gives up, and the whole document is read again by the field-by-field readers above,
// which define every rule (the last of repeated values counts, which fault is named). A record
// the pass accepts is the one those readers give.
//
// The functions a read runs through are marked hot, which places them together in the
// library's code instead of each beside the rest of its file: a fresh process (the program's
// first read of an answer) maps the library's code a window at a time as it first runs it,
// each window a page fault, and the reader's functions spread over the library cost one each.

struct GiveUp {};

[[noreturn]] void giveUp()
{
    throw GiveUp{};
}

using DomElement = simdjson::dom::element;
using DomType = simdjson::dom::element_type;

// Whether `key` is `name`, a literal: the compiler compares the bytes in a word or two.
template <size_t N>
inline bool keyIs(std::string_view key, const char (&name)[N])
{
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// Marks a member's key as seen in an object; a second sight gives up.
class SeenKeys {
public:
    void see(unsigned bit)
    {
        const quint64 mask = quint64(1) << bit;
        if (m_seen & mask)
            giveUp();
        m_seen |= mask;
    }
    bool has(unsigned bit) const { return m_seen & (quint64(1) << bit); }

private:
    quint64 m_seen = 0;
};

// simdjson's accessors for stepping over a value and reading an integer or a text, which the
// compiler leaves out of line here with further calls inside: flattened, each is one short call,
// placed beside the reader's other code (see the one-pass reader below).
[[gnu::flatten, gnu::hot]] inline std::string_view domString(DomElement value)
{
    return value.get_string().value_unsafe();
}

[[gnu::flatten, gnu::hot]] inline qint64 domInt(DomElement value)
{
    return value.get_int64().value_unsafe();
}

template <typename Iterator>
[[gnu::flatten, gnu::hot]] inline void stepOver(Iterator &it)
{
    ++it;
}

inline std::optional<qint64> fastInt(DomElement value)
{
    const DomType type = value.type();
    if (type == DomType::INT64)
        return domInt(value);
    if (type != DomType::NULL_VALUE)
        giveUp();
    return std::nullopt;
}

// An integer that must be there: anything else, null included, gives up.
inline qint64 requiredInt(DomElement value)
{
    if (value.type() != DomType::INT64)
        giveUp();
    return domInt(value);
}

// Null reads as none (the field is left as it is); a text as the text, built in place in the
// field rather than moved in; anything else gives up.
[[gnu::always_inline]] inline void readText(std::optional<QString> &field, DomElement value, TextBlocks &texts)
{
    const DomType type = value.type();
    if (type == DomType::STRING)
        field.emplace(texts.text(domString(value)));
    else if (type != DomType::NULL_VALUE)
        giveUp();
}

// The same as a value.
[[gnu::always_inline]] inline std::optional<QString> fastText(DomElement value, TextBlocks &texts)
{
    std::optional<QString> text;
    readText(text, value, texts);
    return text;
}

// A text that must be there: anything else, null included, gives up.
inline QString requiredText(DomElement value, TextBlocks &texts)
{
    if (value.type() != DomType::STRING)
        giveUp();
    return texts.text(domString(value));
}

inline std::optional<double> fastNumber(DomElement value)
{
    switch (value.type()) {
    case DomType::INT64:
        return double(domInt(value));
    case DomType::UINT64:
        return double(value.get_uint64().value_unsafe());
    case DomType::DOUBLE: {
        const double real = value.get_double().value_unsafe();
        if (!std::isfinite(real))
            giveUp();
        return real;
    }
    case DomType::NULL_VALUE:
        return std::nullopt;
    default:
        giveUp();
    }
}

// A list that may be absent: null gives none, a list itself, anything else gives up.
inline std::optional<simdjson::dom::array> fastList(DomElement value)
{
    const DomType type = value.type();
    if (type == DomType::ARRAY)
        return value.get_array().value_unsafe();
    if (type != DomType::NULL_VALUE)
        giveUp();
    return std::nullopt;
}

inline simdjson::dom::object fastMap(DomElement value)
{
    if (value.type() != DomType::OBJECT)
        giveUp();
    return value.get_object().value_unsafe();
}

// The one member `name` of the map `value` (the part of an answer that holds a list), or none.
// Only maps count, as mapAt reads them: anything else is treated as absent.
template <size_t N>
[[gnu::hot]] std::optional<DomElement> fastMember(DomElement value, const char (&name)[N])
{
    if (value.type() != DomType::OBJECT)
        return std::nullopt;
    std::optional<DomElement> found;
    const simdjson::dom::object map = value.get_object().value_unsafe();
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        if (keyIs(it.key(), name)) {
            if (found)
                giveUp();
            found = it.value();
        }
    }
    return found;
}

// Every element of an optional list of maps, read by `read`.
template <typename T, typename Read>
[[gnu::hot]] std::optional<QList<T>> fastMapList(std::optional<DomElement> value, Read read)
{
    if (!value)
        return std::nullopt;
    const std::optional<simdjson::dom::array> list = fastList(*value);
    if (!list)
        return std::nullopt;
    QList<T> result;
    result.reserve(qsizetype(list->size()));
    for (auto it = list->begin(), end = list->end(); it != end; stepOver(it))
        result.append(read(fastMap(*it)));
    return result;
}

[[gnu::hot]] TmdbImage fastImage(simdjson::dom::object map, TextBlocks &texts)
{
    TmdbImage image;
    std::optional<QString> filePath, filePathOld, iso, isoOld;
    SeenKeys seen;
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        const std::string_view key = it.key();
        if (keyIs(key, "file_path")) {
            seen.see(0);
            readText(filePath, it.value(), texts);
        } else if (keyIs(key, "filePath")) {
            seen.see(1);
            readText(filePathOld, it.value(), texts);
        } else if (keyIs(key, "aspect_ratio")) {
            seen.see(2);
            image.aspectRatio = fastNumber(it.value()).value_or(1.0);
        } else if (keyIs(key, "height")) {
            seen.see(3);
            image.height = fastInt(it.value()).value_or(0);
        } else if (keyIs(key, "width")) {
            seen.see(4);
            image.width = fastInt(it.value()).value_or(0);
        } else if (keyIs(key, "iso_639_1")) {
            seen.see(5);
            readText(iso, it.value(), texts);
        } else if (keyIs(key, "iso6391")) {
            seen.see(6);
            readText(isoOld, it.value(), texts);
        }
    }
    image.filePath = filePath ? std::move(*filePath) : filePathOld.value_or(QString());
    image.iso6391 = iso ? std::move(iso) : std::move(isoOld);
    return image;
}

[[gnu::hot]] TmdbGenre fastGenre(simdjson::dom::object map, TextBlocks &texts)
{
    TmdbGenre genre;
    SeenKeys seen;
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        const std::string_view key = it.key();
        if (keyIs(key, "id")) {
            seen.see(0);
            genre.id = requiredInt(it.value());
        } else if (keyIs(key, "name")) {
            seen.see(1);
            genre.name = fastText(it.value(), texts).value_or(QString());
        }
    }
    if (!seen.has(0))
        giveUp();
    return genre;
}

[[gnu::hot]] TmdbSeason fastSeason(simdjson::dom::object map, TextBlocks &texts)
{
    TmdbSeason season;
    std::optional<QString> poster, posterOld;
    std::optional<qint64> number, numberOld, count, countOld;
    SeenKeys seen;
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        const std::string_view key = it.key();
        if (keyIs(key, "id")) {
            seen.see(0);
            season.id = requiredInt(it.value());
        } else if (keyIs(key, "name")) {
            seen.see(1);
            season.name = fastText(it.value(), texts).value_or(QString());
        } else if (keyIs(key, "overview")) {
            seen.see(2);
            readText(season.overview, it.value(), texts);
        } else if (keyIs(key, "poster_path")) {
            seen.see(3);
            readText(poster, it.value(), texts);
        } else if (keyIs(key, "posterPath")) {
            seen.see(4);
            readText(posterOld, it.value(), texts);
        } else if (keyIs(key, "season_number")) {
            seen.see(5);
            number = fastInt(it.value());
        } else if (keyIs(key, "seasonNumber")) {
            seen.see(6);
            numberOld = fastInt(it.value());
        } else if (keyIs(key, "episode_count")) {
            seen.see(7);
            count = fastInt(it.value());
        } else if (keyIs(key, "episodeCount")) {
            seen.see(8);
            countOld = fastInt(it.value());
        }
    }
    if (!seen.has(0))
        giveUp();
    season.posterPath = poster ? std::move(poster) : std::move(posterOld);
    season.seasonNumber = (number ? number : numberOld).value_or(0);
    season.episodeCount = count ? count : countOld;
    return season;
}

[[gnu::hot]] TmdbVideo fastVideo(simdjson::dom::object map, TextBlocks &texts)
{
    TmdbVideo video;
    SeenKeys seen;
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        const std::string_view key = it.key();
        if (keyIs(key, "id")) {
            seen.see(0);
            video.id = requiredText(it.value(), texts);
        } else if (keyIs(key, "key")) {
            seen.see(1);
            video.key = requiredText(it.value(), texts);
        } else if (keyIs(key, "name")) {
            seen.see(2);
            if (std::optional<QString> name = fastText(it.value(), texts))
                video.name = std::move(*name);
        } else if (keyIs(key, "site")) {
            seen.see(3);
            if (std::optional<QString> site = fastText(it.value(), texts))
                video.site = std::move(*site);
        } else if (keyIs(key, "type")) {
            seen.see(4);
            if (std::optional<QString> type = fastText(it.value(), texts))
                video.type = std::move(*type);
        }
    }
    if (!seen.has(0) || !seen.has(1))
        giveUp();
    return video;
}

[[gnu::hot]] TmdbCast fastCast(simdjson::dom::object map, TextBlocks &texts)
{
    TmdbCast cast;
    std::optional<QString> profile, profileOld;
    SeenKeys seen;
    for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
        const std::string_view key = it.key();
        if (keyIs(key, "id")) {
            seen.see(0);
            cast.id = requiredInt(it.value());
        } else if (keyIs(key, "name")) {
            seen.see(1);
            if (std::optional<QString> name = fastText(it.value(), texts))
                cast.name = std::move(*name);
        } else if (keyIs(key, "character")) {
            seen.see(2);
            readText(cast.character, it.value(), texts);
        } else if (keyIs(key, "profile_path")) {
            seen.see(3);
            readText(profile, it.value(), texts);
        } else if (keyIs(key, "profilePath")) {
            seen.see(4);
            readText(profileOld, it.value(), texts);
        }
    }
    if (!seen.has(0))
        giveUp();
    cast.profilePath = profile ? std::move(profile) : std::move(profileOld);
    return cast;
}

// textlessPoster over the document, in one pass over each poster.
[[gnu::hot]] std::optional<QString> fastTextlessPoster(std::optional<DomElement> posters, TextBlocks &texts)
{
    if (!posters || posters->type() != DomType::ARRAY)
        return std::nullopt;
    double bestScore = -1;
    std::optional<DomElement> bestPath;
    bool found = false;
    const simdjson::dom::array list = posters->get_array().value_unsafe();
    for (auto at = list.begin(), end = list.end(); at != end; stepOver(at)) {
        const DomElement element = *at;
        if (element.type() != DomType::OBJECT)
            continue;
        std::optional<DomElement> language, vote, path;
        SeenKeys seen;
        const simdjson::dom::object poster = element.get_object().value_unsafe();
        for (auto it = poster.begin(), end = poster.end(); it != end; stepOver(it)) {
            const std::string_view key = it.key();
            if (keyIs(key, "iso_639_1")) {
                seen.see(0);
                language = it.value();
            } else if (keyIs(key, "vote_average")) {
                seen.see(1);
                vote = it.value();
            } else if (keyIs(key, "file_path")) {
                seen.see(2);
                path = it.value();
            }
        }
        if (language && language->type() != DomType::NULL_VALUE)
            continue;
        double score = 0.0;
        if (vote) {
            const DomType type = vote->type();
            score = type == DomType::INT64    ? double(domInt(*vote))
                    : type == DomType::UINT64 ? double(vote->get_uint64().value_unsafe())
                    : type == DomType::DOUBLE ? vote->get_double().value_unsafe()
                                              : 0.0;
        }
        if (score > bestScore) {
            bestScore = score;
            bestPath = path;
            found = true;
        }
    }
    if (!found || !bestPath || bestPath->type() != DomType::STRING)
        return std::nullopt;
    return texts.text(domString(*bestPath));
}
} // namespace

// Reads a TmdbContent field by field; a friend so it can fill the private members.
struct TmdbContentReader {
    template <typename Fields>
    static TmdbContent read(const Fields &map)
    {
        TmdbContent c;
        fill(c, map);
        return c;
    }

    // Reads into a record made in place: a list's records are not moved once read.
    template <typename Fields>
    static void fill(TmdbContent &c, const Fields &map)
    {
        c.m_id = requiredInt(map, Key::Id);
        c.m_title = textAt(map, Key::Title);
        c.m_name = textAt(map, Key::Name);
        c.m_originalTitle = textAt(map, Key::OriginalTitle);
        c.m_originalName = textAt(map, Key::OriginalName);
        c.m_overview = textAt(map, Key::Overview);
        c.m_tagline = textAt(map, Key::Tagline);
        c.m_posterPath = textAt(map, Key::PosterPath);
        const auto images = mapAt(map, Key::Images);
        c.m_textlessPosterPath = textAt(map, Key::TextlessPosterPath);
        if (!c.m_textlessPosterPath)
            c.m_textlessPosterPath = textlessPoster(images);
        c.m_backdropPath = textAt(map, Key::BackdropPath);
        c.m_mediaType = textAt(map, Key::MediaType);
        c.m_voteAverage = numberAt(map, Key::VoteAverage);
        c.m_releaseDate = textAt(map, Key::ReleaseDate);
        c.m_firstAirDate = textAt(map, Key::FirstAirDate);
        if (images)
            c.m_logos = optMapList<TmdbImage>((*images)[Key::Logos], Key::Logos, [](const auto &m) { return readImage(m); });
        c.m_originalLanguage = textAt(map, Key::OriginalLanguage, Key::OriginalLanguageOld);
        c.m_runtime = intAt(map, Key::Runtime);
        c.m_genres = optMapList<TmdbGenre>(map[Key::Genres], Key::Genres, [](const auto &m) { return readGenre(m); });
        if (const auto ids = map[Key::GenreIds]; isPresentList(ids, Key::GenreIds)) {
            QList<qint64> genreIds;
            genreIds.reserve(ids.count());
            ids.forEach([&](const auto &id) {
                if (!id.isInteger())
                    wrongKind(Key::GenreIds, "a list of integers");
                genreIds.append(id.integer());
            });
            c.m_genreIds = std::move(genreIds);
        }
        c.m_voteCount = intAt(map, Key::VoteCount);
        c.m_seasons = optMapList<TmdbSeason>(map[Key::Seasons], Key::Seasons, [](const auto &m) { return readSeason(m); });
        if (const auto videos = mapAt(map, Key::Videos))
            c.m_videos = optMapList<TmdbVideo>((*videos)[Key::Results], Key::Videos, [](const auto &m) { return readVideo(m); });
        c.m_similar = results(map, Key::Similar);
        c.m_recommendations = results(map, Key::Recommendations);
        if (const auto credits = mapAt(map, Key::Credits))
            c.m_cast = optMapList<TmdbCast>((*credits)[Key::Cast], Key::Cast, [](const auto &m) { return readCast(m); });
        c.m_status = textAt(map, Key::Status);
        c.m_imdbId = textAt(map, Key::ImdbId);
        if (!c.m_imdbId) {
            if (const auto external = mapAt(map, Key::ExternalIds))
                c.m_imdbId = textAt(*external, Key::ImdbId);
        }
        if (const std::optional<QString> cachedAt = textAt(map, Key::CachedAt))
            c.m_cachedAt = parseCachedAt(*cachedAt);
    }

    // A record in one pass over its members (see GiveUp); `c` is a fresh record.
    [[gnu::hot]] static void fastFill(TmdbContent &c, simdjson::dom::object map, TextBlocks &texts)
    {
        std::optional<DomElement> images, externalIds;
        std::optional<QString> originalLanguageOld;
        SeenKeys seen;
        auto take = [&](unsigned bit, std::optional<QString> &field, DomElement value) __attribute__((always_inline)) {
            seen.see(bit);
            readText(field, value, texts);
        };
        for (auto it = map.begin(), end = map.end(); it != end; stepOver(it)) {
            const std::string_view key = it.key();
            const DomElement value = it.value();
            switch (key.size()) {
            case 2:
                if (keyIs(key, "id")) {
                    seen.see(0);
                    c.m_id = requiredInt(value);
                }
                break;
            case 4:
                if (keyIs(key, "name"))
                    take(2, c.m_name, value);
                break;
            case 5:
                if (keyIs(key, "title"))
                    take(1, c.m_title, value);
                break;
            case 6:
                if (keyIs(key, "images")) {
                    seen.see(14);
                    images = value;
                } else if (keyIs(key, "genres")) {
                    seen.see(18);
                    c.m_genres = fastMapList<TmdbGenre>(value, [&](auto m) { return fastGenre(m, texts); });
                } else if (keyIs(key, "videos")) {
                    seen.see(22);
                    c.m_videos = fastMapList<TmdbVideo>(fastMember(value, "results"),
                                                        [&](auto m) { return fastVideo(m, texts); });
                } else if (keyIs(key, "status")) {
                    take(26, c.m_status, value);
                }
                break;
            case 7:
                if (keyIs(key, "tagline")) {
                    take(6, c.m_tagline, value);
                } else if (keyIs(key, "runtime")) {
                    seen.see(17);
                    c.m_runtime = fastInt(value);
                } else if (keyIs(key, "seasons")) {
                    seen.see(21);
                    c.m_seasons = fastMapList<TmdbSeason>(value, [&](auto m) { return fastSeason(m, texts); });
                } else if (keyIs(key, "similar")) {
                    seen.see(23);
                    c.m_similar = fastRecords(value, texts);
                } else if (keyIs(key, "credits")) {
                    seen.see(25);
                    c.m_cast = fastMapList<TmdbCast>(fastMember(value, "cast"), [&](auto m) { return fastCast(m, texts); });
                } else if (keyIs(key, "imdb_id")) {
                    take(27, c.m_imdbId, value);
                }
                break;
            case 8:
                if (keyIs(key, "overview"))
                    take(5, c.m_overview, value);
                break;
            case 9:
                if (keyIs(key, "genre_ids")) {
                    seen.see(19);
                    if (const std::optional<simdjson::dom::array> ids = fastList(value)) {
                        c.m_genreIds = texts.integers(qsizetype(ids->size()), [&](qint64 *out) {
                            for (auto it = ids->begin(), end = ids->end(); it != end; stepOver(it))
                                *out++ = requiredInt(*it);
                        });
                    }
                } else if (keyIs(key, "cached_at")) {
                    seen.see(29);
                    if (const std::optional<QString> text = fastText(value, texts)) {
                        const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
                        if (!time.isValid())
                            giveUp();
                        c.m_cachedAt = time;
                    }
                }
                break;
            case 10:
                if (keyIs(key, "media_type")) {
                    take(10, c.m_mediaType, value);
                } else if (keyIs(key, "vote_count")) {
                    seen.see(20);
                    c.m_voteCount = fastInt(value);
                }
                break;
            case 11:
                if (keyIs(key, "poster_path"))
                    take(7, c.m_posterPath, value);
                break;
            case 12:
                if (keyIs(key, "vote_average")) {
                    seen.see(11);
                    c.m_voteAverage = fastNumber(value);
                } else if (keyIs(key, "release_date")) {
                    take(12, c.m_releaseDate, value);
                } else if (keyIs(key, "external_ids")) {
                    seen.see(28);
                    externalIds = value;
                }
                break;
            case 13:
                if (keyIs(key, "original_name"))
                    take(4, c.m_originalName, value);
                else if (keyIs(key, "backdrop_path"))
                    take(9, c.m_backdropPath, value);
                break;
            case 14:
                if (keyIs(key, "original_title"))
                    take(3, c.m_originalTitle, value);
                else if (keyIs(key, "first_air_date"))
                    take(13, c.m_firstAirDate, value);
                break;
            case 15:
                if (keyIs(key, "recommendations")) {
                    seen.see(24);
                    c.m_recommendations = fastRecords(value, texts);
                }
                break;
            case 16:
                if (keyIs(key, "originalLanguage"))
                    take(16, originalLanguageOld, value);
                break;
            case 17:
                if (keyIs(key, "original_language"))
                    take(15, c.m_originalLanguage, value);
                break;
            case 20:
                if (keyIs(key, "textless_poster_path"))
                    take(8, c.m_textlessPosterPath, value);
                break;
            default:
                break;
            }
        }
        if (!seen.has(0))
            giveUp(); // no id
        if (!c.m_originalLanguage)
            c.m_originalLanguage = std::move(originalLanguageOld);
        if (images && images->type() == DomType::OBJECT) {
            std::optional<DomElement> logos, posters;
            SeenKeys seenParts;
            const simdjson::dom::object parts = images->get_object().value_unsafe();
            for (auto it = parts.begin(), end = parts.end(); it != end; stepOver(it)) {
                if (keyIs(it.key(), "logos")) {
                    seenParts.see(0);
                    logos = it.value();
                } else if (keyIs(it.key(), "posters")) {
                    seenParts.see(1);
                    posters = it.value();
                }
            }
            c.m_logos = fastMapList<TmdbImage>(logos, [&](auto m) { return fastImage(m, texts); });
            if (!c.m_textlessPosterPath)
                c.m_textlessPosterPath = fastTextlessPoster(posters, texts);
        }
        if (!c.m_imdbId && externalIds) {
            if (const std::optional<DomElement> imdbId = fastMember(*externalIds, "imdb_id"))
                c.m_imdbId = fastText(*imdbId, texts);
        }
    }

    // Lets go of the texts of `c`, a record being destroyed, and of the similar titles and
    // recommendations that go with it: those of one answer share a few blocks.
    [[gnu::hot]] static void releaseTexts(TmdbContent &c, TextReleases &texts)
    {
        for (std::optional<QString> *text :
             {&c.m_title, &c.m_name, &c.m_originalTitle, &c.m_originalName, &c.m_overview, &c.m_tagline,
              &c.m_posterPath, &c.m_textlessPosterPath, &c.m_backdropPath, &c.m_mediaType, &c.m_releaseDate,
              &c.m_firstAirDate, &c.m_originalLanguage, &c.m_status, &c.m_imdbId})
            texts.release(*text);
        texts.releaseEach(c.m_logos, [](TextReleases &t, TmdbImage &image) {
            t.release(image.filePath);
            t.release(image.iso6391);
        });
        texts.releaseEach(c.m_genres, [](TextReleases &t, TmdbGenre &genre) { t.release(genre.name); });
        texts.releaseEach(c.m_seasons, [](TextReleases &t, TmdbSeason &season) {
            t.release(season.name);
            t.release(season.overview);
            t.release(season.posterPath);
        });
        texts.releaseEach(c.m_videos, [](TextReleases &t, TmdbVideo &video) {
            for (QString *text : {&video.id, &video.key, &video.name, &video.site, &video.type})
                t.release(*text);
        });
        texts.releaseEach(c.m_cast, [](TextReleases &t, TmdbCast &cast) {
            t.release(cast.name);
            t.release(cast.character);
            t.release(cast.profilePath);
        });
        for (const std::shared_ptr<const std::vector<TmdbContent>> *records : {&c.m_similar, &c.m_recommendations}) {
            // Only when no other record shares them; they were made as mutable records.
            if (*records && records->use_count() == 1) {
                for (TmdbContent &record : const_cast<std::vector<TmdbContent> &>(**records))
                    releaseTexts(record, texts);
            }
        }
    }

    // Similar titles or recommendations: the records of the part's "results".
    [[gnu::hot]] static std::shared_ptr<const std::vector<TmdbContent>> fastRecords(DomElement part, TextBlocks &texts)
    {
        const std::optional<DomElement> results = fastMember(part, "results");
        if (!results)
            return nullptr;
        const std::optional<simdjson::dom::array> list = fastList(*results);
        if (!list)
            return nullptr;
        auto records = std::make_shared<std::vector<TmdbContent>>();
        records->reserve(list->size());
        for (auto it = list->begin(), end = list->end(); it != end; stepOver(it))
            fastFill(records->emplace_back(), fastMap(*it), texts);
        return records;
    }

    // A record read from simdjson's document: in one pass, or where that gives up, field by field.
    [[gnu::hot]] static TmdbContent readDocument(simdjson::dom::object root, TextBlocks &texts)
    {
        try {
            TmdbContent c;
            fastFill(c, root, texts);
            return c;
        } catch (const GiveUp &) {
            return read(DomFields(root, &texts));
        }
    }

    // The records of a list of maps (a page's results, similar titles, recommendations).
    template <typename Node>
    static std::vector<TmdbContent> records(const Node &list, Key key)
    {
        std::vector<TmdbContent> records;
        records.reserve(size_t(list.count()));
        list.forEach([&](const Node &element) {
            if (!element.isMap())
                wrongKind(key, "a list of maps");
            fill(records.emplace_back(), element.fields());
        });
        return records;
    }

    template <typename Fields>
    static std::shared_ptr<const std::vector<TmdbContent>> results(const Fields &map, Key key)
    {
        const auto part = mapAt(map, key);
        if (!part)
            return nullptr;
        const auto list = (*part)[Key::Results];
        if (!isPresentList(list, key))
            return nullptr;
        return std::make_shared<const std::vector<TmdbContent>>(records(list, key));
    }

    // A list page: its results; the paging numbers are not kept, but a page that spells them
    // wrongly is not trusted.
    template <typename Fields>
    static TmdbTrendingResponse page(const Fields &map)
    {
        for (Key key : {Key::Page, Key::TotalPages, Key::TotalResults})
            intAt(map, key);
        TmdbTrendingResponse page;
        if (const auto list = map[Key::Results]; isPresentList(list, Key::Results))
            page.results = records(list, Key::Results);
        return page;
    }

    // Reads `json`, one JSON object, with `read` straight from simdjson's document, or from
    // the codec's map where the text holds numbers only the codec reads right.
    // `sharedTexts`: the texts share blocks (TextBlocks), for a value whose texts are kept
    // together; a list page's records are often kept one by one, each text on its own.
    // `readDom` reads simdjson's root object with the texts' blocks (null without shared texts).
    template <typename T, typename Read, typename ReadDom>
    [[gnu::hot]] static std::optional<T> fromBytes(QByteArrayView json, QString *error, const char *what, bool sharedTexts,
                                      Read read, ReadDom readDom)
    {
        return readOrFail(error, [&]() -> T {
            std::optional<T> value;
            bool isMap = true;
            const bool direct = Json::Internal::readDocument(json, [&](const simdjson::dom::element &root) {
                isMap = root.type() == simdjson::dom::element_type::OBJECT;
                TextBlocks texts;
                if (isMap)
                    value.emplace(readDom(root.get_object().value_unsafe(), sharedTexts ? &texts : nullptr));
            });
            if (!direct) {
                const QCborValue parsed = Json::parse(json);
                isMap = parsed.isMap();
                if (isMap)
                    value.emplace(read(CborFields(parsed.toMap())));
            }
            if (!isMap)
                throw FormatError(u"type error: a TMDB "_s + QLatin1StringView(what) + u" is not a map"_s);
            return std::move(*value);
        });
    }
};

std::optional<TmdbImage> TmdbImage::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readImage(CborFields(map)); });
}

QCborMap TmdbImage::toJson() const
{
    return {{u"file_path"_s, filePath},
            {u"aspect_ratio"_s, aspectRatio},
            {u"height"_s, height},
            {u"width"_s, width},
            {u"iso_639_1"_s, orNull(iso6391)}};
}

std::optional<TmdbEpisode> TmdbEpisode::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readEpisode(CborFields(map)); });
}

QCborMap TmdbEpisode::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"overview"_s, orNull(overview)},
            {u"still_path"_s, orNull(stillPath)},
            {u"episode_number"_s, episodeNumber},
            {u"season_number"_s, seasonNumber},
            {u"vote_average"_s, orNull(voteAverage)},
            {u"air_date"_s, orNull(airDate)},
            {u"runtime"_s, orNull(runtime)}};
}

std::optional<TmdbSeason> TmdbSeason::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readSeason(CborFields(map)); });
}

QCborMap TmdbSeason::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"overview"_s, orNull(overview)},
            {u"poster_path"_s, orNull(posterPath)},
            {u"season_number"_s, seasonNumber},
            {u"episode_count"_s, orNull(episodeCount)}};
}

std::optional<TmdbVideo> TmdbVideo::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readVideo(CborFields(map)); });
}

QCborMap TmdbVideo::toJson() const
{
    return {{u"id"_s, id}, {u"key"_s, key}, {u"name"_s, name}, {u"site"_s, site}, {u"type"_s, type}};
}

std::optional<TmdbCast> TmdbCast::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readCast(CborFields(map)); });
}

QCborMap TmdbCast::toJson() const
{
    return {{u"id"_s, id}, {u"name"_s, name}, {u"character"_s, orNull(character)},
            {u"profile_path"_s, orNull(profilePath)}};
}

std::optional<TmdbGenre> TmdbGenre::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return readGenre(CborFields(map)); });
}

QCborMap TmdbGenre::toJson() const
{
    return {{u"id"_s, id}, {u"name"_s, name}};
}

std::optional<TmdbTrendingResponse> TmdbTrendingResponse::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return TmdbContentReader::page(CborFields(map)); });
}

std::optional<TmdbTrendingResponse> TmdbTrendingResponse::fromJsonBytes(QByteArrayView json, QString *error)
{
    return TmdbContentReader::fromBytes<TmdbTrendingResponse>(
        json, error, "list page", false, [](const auto &map) { return TmdbContentReader::page(map); },
        [](simdjson::dom::object root, TextBlocks *texts) { return TmdbContentReader::page(DomFields(root, texts)); });
}

std::optional<TmdbContent> TmdbContent::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(error, [&] { return TmdbContentReader::read(CborFields(map)); });
}

[[gnu::hot]] std::optional<TmdbContent> TmdbContent::fromJsonBytes(QByteArrayView json, QString *error)
{
    return TmdbContentReader::fromBytes<TmdbContent>(
        json, error, "record", true, [](const auto &map) { return TmdbContentReader::read(map); },
        [](simdjson::dom::object root, TextBlocks *texts) { return TmdbContentReader::readDocument(root, *texts); });
}

QCborMap TmdbContent::toJson() const
{
    auto records = [](const std::shared_ptr<const std::vector<TmdbContent>> &list) -> QCborValue {
        if (!list)
            return QCborValue(QCborValue::Null);
        QCborArray array;
        for (const TmdbContent &record : *list)
            array.append(record.toJson());
        return QCborMap{{u"results"_s, array}};
    };
    QCborMap json;
    json.insert(u"id"_s, m_id);
    json.insert(u"title"_s, orNull(m_title));
    json.insert(u"name"_s, orNull(m_name));
    json.insert(u"original_title"_s, orNull(m_originalTitle));
    json.insert(u"original_name"_s, orNull(m_originalName));
    json.insert(u"overview"_s, orNull(m_overview));
    json.insert(u"tagline"_s, orNull(m_tagline));
    json.insert(u"poster_path"_s, orNull(m_posterPath));
    json.insert(u"textless_poster_path"_s, orNull(m_textlessPosterPath));
    json.insert(u"backdrop_path"_s, orNull(m_backdropPath));
    json.insert(u"media_type"_s, orNull(m_mediaType));
    json.insert(u"vote_average"_s, orNull(m_voteAverage));
    json.insert(u"release_date"_s, orNull(m_releaseDate));
    json.insert(u"first_air_date"_s, orNull(m_firstAirDate));
    json.insert(u"original_language"_s, orNull(m_originalLanguage));
    json.insert(u"images"_s, m_logos ? QCborValue(QCborMap{{u"logos"_s, listOrNull(m_logos)}})
                                     : QCborValue(QCborValue::Null));
    json.insert(u"runtime"_s, orNull(m_runtime));
    json.insert(u"genres"_s, listOrNull(m_genres));
    if (m_genreIds) {
        QCborArray ids;
        for (qint64 id : *m_genreIds)
            ids.append(id);
        json.insert(u"genre_ids"_s, ids);
    } else {
        json.insert(u"genre_ids"_s, QCborValue(QCborValue::Null));
    }
    json.insert(u"vote_count"_s, orNull(m_voteCount));
    json.insert(u"seasons"_s, listOrNull(m_seasons));
    json.insert(u"videos"_s, m_videos ? QCborValue(QCborMap{{u"results"_s, listOrNull(m_videos)}})
                                      : QCborValue(QCborValue::Null));
    json.insert(u"similar"_s, records(m_similar));
    json.insert(u"recommendations"_s, records(m_recommendations));
    json.insert(u"credits"_s, m_cast ? QCborValue(QCborMap{{u"cast"_s, listOrNull(m_cast)}})
                                     : QCborValue(QCborValue::Null));
    json.insert(u"status"_s, orNull(m_status));
    json.insert(u"imdb_id"_s, orNull(m_imdbId));
    json.insert(u"cached_at"_s,
                m_cachedAt ? QCborValue(writeCachedAt(*m_cachedAt)) : QCborValue(QCborValue::Null));
    return json;
}

QString TmdbContent::displayName() const
{
    for (const std::optional<QString> *text : {&m_title, &m_name, &m_originalTitle, &m_originalName}) {
        if (*text)
            return **text;
    }
    return u"N/A"_s;
}

TmdbContent TmdbContent::copyWith(Changes changes) const
{
    TmdbContent copy = *this;
    if (changes.logos)
        copy.m_logos = std::move(changes.logos);
    if (changes.tagline)
        copy.m_tagline = std::move(changes.tagline);
    if (changes.textlessPosterPath)
        copy.m_textlessPosterPath = std::move(changes.textlessPosterPath);
    if (changes.cast)
        copy.m_cast = std::move(changes.cast);
    if (changes.genres)
        copy.m_genres = std::move(changes.genres);
    if (changes.cachedAt)
        copy.m_cachedAt = std::move(changes.cachedAt);
    return copy;
}

[[gnu::hot]] TmdbContent::~TmdbContent()
{
    TextReleases texts;
    TmdbContentReader::releaseTexts(*this, texts);
}

namespace {

bool sameRecords(const std::shared_ptr<const std::vector<TmdbContent>> &a,
                 const std::shared_ptr<const std::vector<TmdbContent>> &b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

} // namespace

bool TmdbContent::operator==(const TmdbContent &other) const
{
    // Written out because the record holds lists of itself; a time compares as the instant
    // it names, so a stored UTC stamp equals the local time it was made from.
    return m_id == other.m_id && m_title == other.m_title && m_name == other.m_name
           && m_originalTitle == other.m_originalTitle && m_originalName == other.m_originalName
           && m_overview == other.m_overview && m_tagline == other.m_tagline && m_posterPath == other.m_posterPath
           && m_textlessPosterPath == other.m_textlessPosterPath && m_backdropPath == other.m_backdropPath
           && m_mediaType == other.m_mediaType && m_voteAverage == other.m_voteAverage
           && m_releaseDate == other.m_releaseDate && m_firstAirDate == other.m_firstAirDate
           && m_logos == other.m_logos && m_originalLanguage == other.m_originalLanguage
           && m_runtime == other.m_runtime && m_genres == other.m_genres && m_genreIds == other.m_genreIds
           && m_voteCount == other.m_voteCount && m_seasons == other.m_seasons && m_videos == other.m_videos
           && sameRecords(m_similar, other.m_similar) && sameRecords(m_recommendations, other.m_recommendations)
           && m_cast == other.m_cast && m_status == other.m_status && m_imdbId == other.m_imdbId
           && m_cachedAt == other.m_cachedAt;
}
