#include "guide/epg_channel_matcher.h"

#include "guide/epg_guide_store.h"

#include "platform/unicode_text.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QSet<QString> &qualityTokens()
{
    static const QSet<QString> tokens{
        u"uhd"_s,   u"fhd"_s,    u"hd"_s,    u"sd"_s,         u"4k"_s,    u"8k"_s,     u"raw"_s,   u"hevc"_s,
        u"h265"_s,  u"h264"_s,   u"1080"_s,  u"1080p"_s,      u"1080i"_s, u"720"_s,    u"720p"_s,  u"2160p"_s,
        u"fullhd"_s, u"hq"_s,    u"lq"_s,    u"ultra"_s,      u"hdr"_s,   u"hdr10"_s,  u"dolby"_s, u"atmos"_s,
        u"dts"_s,   u"yedek"_s,  u"backup"_s, u"bak"_s,       u"alt"_s,   u"alternatif"_s, u"fps"_s, u"25fps"_s,
        u"30fps"_s, u"50fps"_s,  u"60fps"_s, u"sadece"_s,     u"aktif"_s, u"mac"_s,    u"zamani"_s};
    return tokens;
}

const QSet<QString> &countryTokens()
{
    static const QSet<QString> tokens{u"tr"_s, u"de"_s, u"uk"_s, u"us"_s, u"fr"_s,  u"it"_s,  u"es"_s,
                                      u"nl"_s, u"pt"_s, u"pl"_s, u"ru"_s, u"ar"_s,  u"az"_s,  u"gr"_s,
                                      u"bg"_s, u"ro"_s, u"tur"_s, u"ger"_s, u"eng"_s, u"usa"_s};
    return tokens;
}

bool isAsciiDigits(const QString &text)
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

bool isTokenChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Line ends, which a bracket's contents never span.
bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The size of the id's final "." with two or three letters, 0 when it has none.
qsizetype idSuffixSize(const QString &id)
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

// The tokens `keep` accepts, joined; null when it accepts none.
template <typename Keep>
QString joinKept(const QStringList &tokens, Keep keep)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (keep(i))
            length += tokens[i].size();
    }
    if (length == 0)
        return {};
    QString joined(length, Qt::Uninitialized);
    QChar *at = joined.data();
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!keep(i))
            continue;
        std::copy(tokens[i].constBegin(), tokens[i].constEnd(), at);
        at += tokens[i].size();
    }
    return joined;
}

} // namespace

void ParsedName::deriveKeys()
{
    // The core tokens: all but quality tokens and a number before "fps". Every name passes
    // through here, so the keys are joined straight from the tokens, and a key equal to
    // another shares its text.
    QVarLengthArray<bool, 16> core(tokens.size());
    qsizetype coreCount = 0;
    qsizetype lastCore = -1;
    bool coreHasTv = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens[i];
        core[i] = !qualityTokens().contains(token) &&
                  !(i + 1 < tokens.size() && tokens[i + 1] == u"fps" && isAsciiDigits(token));
        if (core[i]) {
            ++coreCount;
            lastCore = i;
            coreHasTv = coreHasTv || token == u"tv";
        }
    }
    m_full = joinKept(tokens, [](qsizetype) { return true; });
    const bool allCore = coreCount == tokens.size();
    m_base = coreCount == 0 || allCore ? m_full : joinKept(tokens, [&core](qsizetype i) { return core[i]; });
    m_withoutTrailingOne = coreCount >= 2 && tokens[lastCore] == u"1"
                               ? joinKept(tokens, [&core, lastCore](qsizetype i) { return core[i] && i != lastCore; })
                               : QString();
    // Without "tv" the core is the base unless it held a "tv"; then the loose key is the
    // rest, none when nothing is left.
    m_loose = coreCount > 0 && coreHasTv
                  ? joinKept(tokens, [this, &core](qsizetype i) { return core[i] && tokens[i] != u"tv"; })
                  : QString();
    if (m_loose == m_base)
        m_loose.clear();
}

namespace EpgChannelMatcher {

QString fold(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c == U'I' || c == 0x130 || c == 0x131) {
            out.append(u'i');
            continue;
        }
        if (c < 0x80) {
            out.append(QChar(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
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
        case U'ß': out.append(u"ss"); break;
        case U'ñ': out.append(u'n'); break;
        case 0x307: break; // the dot a lower-cased "İ" may leave
        default: out.append(QChar::fromUcs4(c)); break;
        }
    }
    return out;
}

ParsedName parse(const QString &text)
{
    const QString folded = fold(text);
    ParsedName parsed;
    // Tokens are runs of the folded text and share its allocation.
    const char16_t *const units = reinterpret_cast<const char16_t *>(folded.constData());
    qsizetype tokenStart = -1;
    auto endToken = [&](qsizetype end) {
        if (tokenStart >= 0)
            parsed.tokens.append(UnicodeText::sharedSlice(folded, units + tokenStart, end - tokenStart));
        tokenStart = -1;
    };
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded[i];
        if (c == u'(' || c == u'[') {
            // A bracketed part up to its closing bracket (on the same line) is left out; an
            // unclosed bracket is only a separator.
            const QChar closer = c == u'(' ? u')' : u']';
            qsizetype end = i + 1;
            while (end < folded.size() && folded[end] != closer && !isLineEnd(folded[end]))
                ++end;
            if (end < folded.size() && folded[end] == closer)
                i = end;
        }
        if (isTokenChar(folded[i])) {
            if (tokenStart < 0)
                tokenStart = i;
            continue;
        }
        endToken(i);
    }
    endToken(folded.size());

    QStringList &tokens = parsed.tokens;
    if (tokens.size() >= 2 && countryTokens().contains(tokens.first()))
        parsed.country = tokens.takeFirst();
    qsizetype i = tokens.size() - 1;
    while (i > 0 && qualityTokens().contains(tokens[i]))
        --i;
    if (i > 0 && countryTokens().contains(tokens[i])) {
        const QString country = tokens.takeAt(i);
        if (!parsed.country)
            parsed.country = country;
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
                                             const QString &key, const std::optional<QString> &country) const
{
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    for (const QString &id : *found) {
        if (country) {
            const std::optional<QString> own = m_country.value(id);
            if (own && *own != *country)
                continue;
        }
        if (exists(id))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> EpgChannelIndex::lookup(const Exists &exists, const ParsedName &parsed,
                                               const std::optional<QString> &country) const
{
    if (parsed.isEmpty())
        return std::nullopt;
    const QString &base = parsed.base();
    const QString &loose = parsed.loose();
    if (auto id = pick(exists, m_full, parsed.full(), country))
        return id;
    if (auto id = pick(exists, m_base, base, country))
        return id;
    if (auto id = pick(exists, m_loose, loose.isEmpty() ? base : loose, country))
        return id;
    const QString &shorter = parsed.withoutTrailingOne();
    if (shorter.isEmpty())
        return std::nullopt;
    if (auto id = pick(exists, m_base, shorter, country))
        return id;
    return pick(exists, m_loose, shorter, country);
}

std::optional<QString> EpgChannelIndex::resolve(const Exists &exists, const QString &name,
                                                const std::optional<QString> &tvgId) const
{
    const QString id = tvgId ? tvgId->trimmed() : QString();
    if (!id.isEmpty()) {
        if (exists(id))
            return id;
        const QString rest = EpgChannelMatcher::stripIdSuffix(id);
        if (!EpgChannelMatcher::isNumeric(rest)) {
            const ParsedName parsed = EpgChannelMatcher::parse(rest);
            if (auto found = lookup(exists, parsed, parsed.country ? parsed.country : EpgChannelMatcher::idCountry(id)))
                return found;
        }
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (exists(trimmed))
        return trimmed;
    const ParsedName parsed = EpgChannelMatcher::parse(trimmed);
    return lookup(exists, parsed, parsed.country);
}
