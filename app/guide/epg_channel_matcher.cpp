#include "guide/epg_channel_matcher.h"

#include "guide/epg_guide_store.h"

#include "platform/unicode_text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Both lists are sorted, so a token is looked up by halves as a view into the folded name:
// resolving a channel makes no string to ask whether a token is one of them.
constexpr std::array<std::u16string_view, 39> kQualityTokens = {
    u"1080",   u"1080i", u"1080p",  u"2160p", u"25fps",  u"30fps", u"4k",         u"50fps",
    u"60fps",  u"720",   u"720p",   u"8k",    u"aktif",  u"alt",   u"alternatif", u"atmos",
    u"backup", u"bak",   u"dolby",  u"dts",   u"fhd",    u"fps",   u"fullhd",     u"h264",
    u"h265",   u"hd",    u"hdr",    u"hdr10", u"hevc",   u"hq",    u"lq",         u"mac",
    u"raw",    u"sadece", u"sd",    u"uhd",   u"ultra",  u"yedek", u"zamani"};
constexpr std::array<std::u16string_view, 20> kCountryTokens = {
    u"ar", u"az", u"bg", u"de", u"eng", u"es", u"fr",  u"ger", u"gr", u"it",
    u"nl", u"pl", u"pt", u"ro", u"ru",  u"tr", u"tur", u"uk",  u"us", u"usa"};
static_assert(std::is_sorted(kQualityTokens.begin(), kQualityTokens.end()));
static_assert(std::is_sorted(kCountryTokens.begin(), kCountryTokens.end()));

template <size_t N>
bool isListed(const std::array<std::u16string_view, N> &list, QStringView token)
{
    const std::u16string_view text(token.utf16(), size_t(token.size()));
    return std::binary_search(list.begin(), list.end(), text);
}

bool isQualityToken(QStringView token)
{
    return isListed(kQualityTokens, token);
}

bool isCountryToken(QStringView token)
{
    return isListed(kCountryTokens, token);
}

bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTokenChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Line ends, which a bracket's contents never span.
bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The size of the id's final "." with two or three letters, 0 when it has none.
qsizetype idSuffixSize(QStringView id)
{
    for (qsizetype letters = 2; letters <= 3; ++letters) {
        const qsizetype dot = id.size() - letters - 1;
        if (dot < 0 || id[dot] != u'.')
            continue;
        bool all = true;
        for (qsizetype i = dot + 1; i < id.size(); ++i)
            all = all && isAsciiLetter(id[i]);
        if (all)
            return letters + 1;
    }
    return 0;
}

// Room for a name's text on the stack: channel names are short, a longer one spills to the heap.
using Units = QVarLengthArray<char16_t, 128>;

// Appends the folded form of `text` (see EpgChannelMatcher::fold) to `out`.
void foldInto(QStringView text, Units &out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) { // "I" lower-cases to "i" as every other ASCII capital does
            out.append(char16_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c == 0x130 || c == 0x131) {
            out.append(u'i');
            continue;
        }
        c = QChar::toLower(c);
        switch (c) {
        case U'ş': out.append(u's'); break;
        case U'ç': out.append(u'c'); break;
        case U'ğ': out.append(u'g'); break;
        case U'ö': case U'ó': out.append(u'o'); break;
        case U'ü': case U'û': case U'ú': out.append(u'u'); break;
        case U'â': case U'ä': case U'á': out.append(u'a'); break;
        case U'î': case U'í': out.append(u'i'); break;
        case U'é': case U'è': case U'ë': out.append(u'e'); break;
        case U'ß': out.append(u's'); out.append(u's'); break;
        case U'ñ': out.append(u'n'); break;
        case 0x307: break; // the dot a lower-cased "İ" may leave
        default:
            if (QChar::requiresSurrogates(c)) {
                out.append(QChar::highSurrogate(c));
                out.append(QChar::lowSurrogate(c));
            } else {
                out.append(char16_t(c));
            }
            break;
        }
    }
}

// A run of a folded name.
struct Span {
    qsizetype start = 0;
    qsizetype size = 0;
};

// A name folded and taken apart (EpgChannelMatcher::parse) into runs of its folded text,
// without a string of its own: resolving a playlist looks up thousands of names at once.
struct ScannedName {
    Units folded;
    QVarLengthArray<Span, 16> tokens;
    std::optional<Span> country;

    QStringView view(Span span) const { return QStringView(folded.constData() + span.start, span.size); }
    QStringView token(qsizetype i) const { return view(tokens[i]); }
};

void scanName(QStringView text, ScannedName &out)
{
    foldInto(text, out.folded);
    const char16_t *const units = out.folded.constData();
    const qsizetype size = out.folded.size();
    qsizetype tokenStart = -1;
    auto endToken = [&](qsizetype end) {
        if (tokenStart >= 0)
            out.tokens.append(Span{tokenStart, end - tokenStart});
        tokenStart = -1;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c == u'(' || c == u'[') {
            // A bracketed part up to its closing bracket (on the same line) stands for a space,
            // ending the token before it; an unclosed bracket is only a separator.
            const char16_t closer = c == u'(' ? u')' : u']';
            qsizetype end = i + 1;
            while (end < size && units[end] != closer && !isLineEnd(units[end]))
                ++end;
            endToken(i);
            if (end < size && units[end] == closer)
                i = end;
            continue;
        }
        if (isTokenChar(c)) {
            if (tokenStart < 0)
                tokenStart = i;
            continue;
        }
        endToken(i);
    }
    endToken(size);

    auto &tokens = out.tokens;
    if (tokens.size() >= 2 && isCountryToken(out.token(0))) {
        out.country = tokens.front();
        tokens.remove(0);
    }
    qsizetype i = tokens.size() - 1;
    while (i > 0 && isQualityToken(out.token(i)))
        --i;
    if (i > 0 && isCountryToken(out.token(i))) {
        const Span country = tokens[i];
        tokens.remove(i);
        if (!out.country)
            out.country = country;
    }
}

// The keys of a name's tokens (see ParsedName), as views into the buffer they were joined in.
struct KeyViews {
    QStringView full;
    QStringView base;
    QStringView loose;
    QStringView withoutTrailingOne;
};

// Joins the keys of `count` tokens (`tokenAt(i)` the i-th) into `buffer`, which must outlive
// the views. Every name of a guide and every channel resolved passes through here.
template <typename TokenAt>
KeyViews deriveKeyViews(qsizetype count, TokenAt tokenAt, Units &buffer)
{
    // The core tokens: all but quality tokens and a number before "fps".
    QVarLengthArray<bool, 16> core(count);
    qsizetype coreCount = 0;
    qsizetype lastCore = -1;
    qsizetype length = 0;
    bool coreHasTv = false;
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView token = tokenAt(i);
        length += token.size();
        core[i] = !isQualityToken(token) && !(i + 1 < count && tokenAt(i + 1) == u"fps" && isAsciiDigits(token));
        if (core[i]) {
            ++coreCount;
            lastCore = i;
            coreHasTv = coreHasTv || token == u"tv";
        }
    }
    // Room for all four keys at once: the views below must not move.
    buffer.resize(4 * length);
    char16_t *at = buffer.data();
    auto join = [&](auto keep) {
        char16_t *const start = at;
        for (qsizetype i = 0; i < count; ++i) {
            if (!keep(i))
                continue;
            const QStringView token = tokenAt(i);
            at = std::copy(token.utf16(), token.utf16() + token.size(), at);
        }
        return QStringView(start, at - start);
    };
    KeyViews keys;
    keys.full = join([](qsizetype) { return true; });
    const bool allCore = coreCount == count;
    keys.base = coreCount == 0 || allCore ? keys.full : join([&core](qsizetype i) { return core[i]; });
    if (coreCount >= 2 && tokenAt(lastCore) == u"1")
        keys.withoutTrailingOne = join([&core, lastCore](qsizetype i) { return core[i] && i != lastCore; });
    // Without "tv" the core is the base unless it held a "tv"; then the loose key is the rest,
    // none when nothing is left.
    if (coreCount > 0 && coreHasTv)
        keys.loose = join([&core, &tokenAt](qsizetype i) { return core[i] && tokenAt(i) != u"tv"; });
    if (keys.loose == keys.base)
        keys.loose = QStringView();
    return keys;
}

// A key as the index's tables take it, without copying its text.
QString lookupKey(QStringView key)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(key.utf16()), key.size());
}

} // namespace

// A name's keys for a look-up, held in views.
struct EpgChannelIndex::Keys : KeyViews {
};

void ParsedName::deriveKeys()
{
    Units buffer;
    const KeyViews keys = deriveKeyViews(tokens.size(), [this](qsizetype i) { return QStringView(tokens[i]); }, buffer);
    m_full = keys.full.toString();
    // A key equal to the full one shares its text.
    m_base = keys.base.utf16() == keys.full.utf16() ? m_full : keys.base.toString();
    m_loose = keys.loose.toString();
    m_withoutTrailingOne = keys.withoutTrailingOne.toString();
}

namespace EpgChannelMatcher {

QString fold(const QString &text)
{
    Units folded;
    foldInto(text, folded);
    return QString(reinterpret_cast<const QChar *>(folded.constData()), folded.size());
}

ParsedName parse(const QString &text)
{
    ScannedName scanned;
    scanName(text, scanned);
    ParsedName parsed;
    if (!scanned.tokens.isEmpty()) {
        // Tokens are runs of one folded text and share its allocation.
        const QString folded(reinterpret_cast<const QChar *>(scanned.folded.constData()), scanned.folded.size());
        const char16_t *const units = reinterpret_cast<const char16_t *>(folded.constData());
        auto text = [&](Span span) { return UnicodeText::sharedSlice(folded, units + span.start, span.size); };
        parsed.tokens.reserve(scanned.tokens.size());
        for (const Span &span : scanned.tokens)
            parsed.tokens.append(text(span));
        if (scanned.country)
            parsed.country = text(*scanned.country);
    }
    parsed.deriveKeys();
    return parsed;
}

std::optional<QString> idCountry(const QString &id)
{
    const qsizetype suffix = idSuffixSize(id);
    if (suffix == 0)
        return std::nullopt;
    return id.right(suffix - 1).toLower();
}

QString stripIdSuffix(const QString &id)
{
    return id.left(id.size() - idSuffixSize(id));
}

bool isNumeric(const QString &text)
{
    return isAsciiDigits(text);
}

} // namespace EpgChannelMatcher

EpgChannelIndex EpgChannelIndex::build(const QStringList &ids, const QList<std::pair<QString, QStringList>> &names)
{
    EpgChannelIndex index;
    // Room for every key at once: growing the tables rehashes them several times.
    qsizetype keys = ids.size();
    for (const auto &[id, list] : names)
        keys += list.size();
    index.m_full.reserve(keys);
    index.m_base.reserve(keys);
    index.m_loose.reserve(keys);
    index.m_country.reserve(ids.size());
    for (const QString &id : ids)
        index.addId(id);
    index.addAll(names);
    return index;
}

EpgChannelIndex EpgChannelIndex::build(const EpgGuideStore &guide)
{
    return build(guide.channelIds(), guide.displayNames());
}

void EpgChannelIndex::recordCountry(const QString &id)
{
    if (!m_country.contains(id))
        m_country.insert(id, EpgChannelMatcher::idCountry(id));
}

void EpgChannelIndex::addId(const QString &id)
{
    if (id.isEmpty())
        return;
    recordCountry(id);
    const QString rest = EpgChannelMatcher::stripIdSuffix(id);
    if (!EpgChannelMatcher::isNumeric(rest))
        index(id, EpgChannelMatcher::parse(rest));
}

void EpgChannelIndex::addName(const QString &id, const QString &name)
{
    if (id.isEmpty() || name.trimmed().isEmpty())
        return;
    recordCountry(id);
    index(id, EpgChannelMatcher::parse(name));
}

void EpgChannelIndex::addAll(const QList<std::pair<QString, QStringList>> &names)
{
    for (const auto &[id, list] : names) {
        addId(id);
        for (const QString &name : list)
            addName(id, name);
    }
}

void EpgChannelIndex::index(const QString &id, const ParsedName &parsed)
{
    if (parsed.isEmpty())
        return;
    auto put = [&id](QHash<QString, QStringList> &map, const QString &key) {
        if (key.isEmpty())
            return;
        QStringList &list = map[key];
        if (!list.contains(id))
            list.append(id);
    };
    const QString &base = parsed.base();
    const QString &loose = parsed.loose();
    put(m_full, parsed.full());
    put(m_base, base);
    put(m_loose, loose.isEmpty() ? base : loose);
}

std::optional<QString> EpgChannelIndex::pick(const Exists &exists, const QHash<QString, QStringList> &map,
                                             QStringView key, std::optional<QStringView> country) const
{
    if (key.isEmpty())
        return std::nullopt;
    const auto found = map.constFind(lookupKey(key));
    if (found == map.constEnd())
        return std::nullopt;
    for (const QString &id : *found) {
        if (country) {
            const auto own = m_country.constFind(id);
            if (own != m_country.constEnd() && *own && **own != *country)
                continue;
        }
        if (exists(id))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> EpgChannelIndex::lookup(const Exists &exists, const Keys &keys,
                                               std::optional<QStringView> country) const
{
    if (keys.full.isEmpty()) // no tokens
        return std::nullopt;
    if (auto id = pick(exists, m_full, keys.full, country))
        return id;
    if (auto id = pick(exists, m_base, keys.base, country))
        return id;
    if (auto id = pick(exists, m_loose, keys.loose.isEmpty() ? keys.base : keys.loose, country))
        return id;
    if (keys.withoutTrailingOne.isEmpty())
        return std::nullopt;
    if (auto id = pick(exists, m_base, keys.withoutTrailingOne, country))
        return id;
    return pick(exists, m_loose, keys.withoutTrailingOne, country);
}

std::optional<QString> EpgChannelIndex::resolve(const Exists &exists, const QString &name,
                                                const std::optional<QString> &tvgId) const
{
    // Every id returned below is returned right after `exists` said yes to it.
    auto lookUpName = [&](QStringView text, const std::optional<QString> &fallbackCountry) -> std::optional<QString> {
        ScannedName scanned;
        scanName(text, scanned);
        Units buffer;
        const Keys keys{deriveKeyViews(scanned.tokens.size(), [&scanned](qsizetype i) { return scanned.token(i); }, buffer)};
        std::optional<QStringView> country;
        if (scanned.country)
            country = scanned.view(*scanned.country);
        else if (fallbackCountry)
            country = QStringView(*fallbackCountry);
        return lookup(exists, keys, country);
    };
    const QString id = tvgId ? tvgId->trimmed() : QString();
    if (!id.isEmpty()) {
        if (exists(id))
            return id;
        const QStringView rest = QStringView(id).first(id.size() - idSuffixSize(id));
        if (!isAsciiDigits(rest)) {
            if (auto found = lookUpName(rest, EpgChannelMatcher::idCountry(id)))
                return found;
        }
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (exists(trimmed))
        return trimmed;
    return lookUpName(trimmed, std::nullopt);
}
