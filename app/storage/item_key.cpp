#include "storage/item_key.h"

#include "platform/unicode_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool isAsciiAlnum(char16_t c) noexcept
{
    return UnicodeText::isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The index of the first character at or after `from` that is one of `stops` (at most
// five), or `n`. Eight characters at a time where SSE2 is there (every x86-64 processor).
template <size_t Count>
qsizetype findFirstOf(const char16_t *s, qsizetype from, qsizetype n, const char16_t (&stops)[Count]) noexcept
{
    static_assert(Count >= 1 && Count <= 5);
    qsizetype i = from;
#ifdef __SSE2__
    __m128i wanted[Count];
    for (size_t k = 0; k < Count; ++k)
        wanted[k] = _mm_set1_epi16(short(stops[k]));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i found = _mm_cmpeq_epi16(chunk, wanted[0]);
        for (size_t k = 1; k < Count; ++k)
            found = _mm_or_si128(found, _mm_cmpeq_epi16(chunk, wanted[k]));
        const int mask = _mm_movemask_epi8(found);
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        for (char16_t stop : stops) {
            if (s[i] == stop)
                return i;
        }
    }
    return n;
}

} // namespace

namespace ItemKey {

std::optional<XtreamUrl> parseXtreamUrl(QStringView url) noexcept
{
    // Runs for every URL a catalogue holds, so it reads the text through a raw pointer.
    const char16_t *const s = url.utf16();
    const qsizetype n = url.size();
    auto literal = [s, n]<size_t Size>(qsizetype at, const char16_t (&word)[Size]) {
        constexpr qsizetype length = qsizetype(Size) - 1; // without the terminating zero
        if (n - at < length)
            return false;
        for (qsizetype k = 0; k < length; ++k) {
            if (s[at + k] != word[k])
                return false;
        }
        return true;
    };

    qsizetype i;
    if (literal(0, u"http://"))
        i = 7;
    else if (literal(0, u"https://"))
        i = 8;
    else
        return std::nullopt;

    // Host: one or more characters other than "/:@?#". An "@" means user information,
    // which the key form does not accept.
    const qsizetype hostStart = i;
    i = findFirstOf(s, i, n, {u'/', u':', u'@', u'?', u'#'});
    if (i == hostStart || i == n)
        return std::nullopt;
    XtreamUrl parts;
    parts.host = url.sliced(hostStart, i - hostStart);
    if (s[i] == u':') {
        const qsizetype portStart = ++i;
        while (i < n && UnicodeText::isAsciiDigit(s[i]))
            ++i;
        if (i == portStart || i == n)
            return std::nullopt;
    }
    if (s[i] != u'/')
        return std::nullopt;
    ++i;

    qsizetype kindLength;
    if (literal(i, u"live/"))
        kindLength = 4;
    else if (literal(i, u"movie/"))
        kindLength = 5;
    else if (literal(i, u"series/"))
        kindLength = 6;
    else
        return std::nullopt;
    parts.kind = url.sliced(i, kindLength);
    i += kindLength + 1;

    // User name and password: one or more characters other than "/?#", each ended by "/".
    for (int segment = 0; segment < 2; ++segment) {
        const qsizetype segmentStart = i;
        i = findFirstOf(s, i, n, {u'/', u'?', u'#'});
        if (i == segmentStart || i == n || s[i] != u'/')
            return std::nullopt;
        ++i;
    }

    const qsizetype idStart = i;
    while (i < n && UnicodeText::isAsciiDigit(s[i]))
        ++i;
    if (i == idStart)
        return std::nullopt;
    parts.id = url.sliced(idStart, i - idStart);

    if (i < n && s[i] == u'.') {
        const qsizetype extStart = ++i;
        while (i < n && isAsciiAlnum(s[i]))
            ++i;
        if (i == extStart)
            return std::nullopt;
        parts.extension = url.sliced(extStart, i - extStart);
    }

    if (i < n) {
        if (s[i] != u'?' && s[i] != u'#')
            return std::nullopt;
        // The query or fragment runs to the end on one line.
        for (++i; i < n; ++i) {
            if (UnicodeText::isLineTerminator(s[i]))
                return std::nullopt;
        }
    }
    return parts;
}

std::optional<QString> xtreamKey(QStringView url)
{
    const std::optional<XtreamUrl> parts = parseXtreamUrl(url);
    if (!parts)
        return std::nullopt;
    const QStringView host = parts->host;
    const qsizetype length = 3 + host.size() + 1 + parts->kind.size() + 1 + parts->id.size();
    QString key(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    auto append = [&out](QStringView part) {
        out = std::copy(part.utf16(), part.utf16() + part.size(), out);
    };
    append(u"xt|");
    // The host in ASCII lower case, eight characters at a time where SSE2 is there.
    const char16_t *in = host.utf16();
    const qsizetype n = host.size();
    qsizetype i = 0;
    bool asciiHost = true;
#ifdef __SSE2__
    const __m128i before = _mm_set1_epi16(short(u'A' - 1));
    const __m128i after = _mm_set1_epi16(short(u'Z' + 1));
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, highBits), _mm_setzero_si128())) != 0xFFFF)
            asciiHost = false;
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(chunk, before), _mm_cmplt_epi16(chunk, after));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_or_si128(chunk, _mm_and_si128(upper, caseBit)));
    }
#endif
    for (; i < n; ++i) {
        char16_t c = in[i];
        if (c >= 0x80)
            asciiHost = false;
        else if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        out[i] = c;
    }
    out += n;
    if (!asciiHost) {
        // Full Unicode lower case may change the length (U+0130), so build it the slow way.
        return QString(u"xt|"_s + host.toString().toLower() + u'|' + parts->kind + u'|' + parts->id);
    }
    *out++ = u'|';
    append(parts->kind);
    *out++ = u'|';
    append(parts->id);
    return key;
}

QString forUrl(const QString &url)
{
    if (std::optional<QString> key = xtreamKey(url))
        return *std::move(key);
    return url;
}

QString of(const QString &profileId, const QString &url)
{
    return QString(profileId + u'_' + forUrl(url));
}

std::optional<QString> migrateLegacyKey(const QString &storedKey)
{
    const qsizetype at = storedKey.indexOf(u"_http"_s);
    if (at <= 0)
        return std::nullopt;
    const QString url = storedKey.sliced(at + 1);
    const std::optional<QString> itemKey = xtreamKey(url);
    if (!itemKey)
        return std::nullopt;
    return QString(QStringView(storedKey).first(at + 1) + *itemKey);
}

} // namespace ItemKey
