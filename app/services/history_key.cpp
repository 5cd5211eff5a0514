/*
 * Builds history keys that stay the same when a stream URL's credentials, port or extension
 * change. The parser walks the URL once from left to right and returns views of its parts;
 * xtreamKey joins host, kind and id from them, and forUrl falls back to the URL itself when
 * parsing fails. The profile id is put in front last. The views point into the caller's text,
 * which must outlive them.
 */
#include "services/history_key.h"

#include "platform/unicode_text.h"

using namespace Qt::StringLiterals;

namespace {

// Needs `at` to be no greater than the text's size; the length test runs first, so sliced() stays
// in range.
bool startsWith(QStringView text, qsizetype at, QLatin1StringView prefix) noexcept
{
    return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()) == prefix;
}

bool isAsciiAlnum(char16_t c) noexcept
{
    return UnicodeText::isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// One path segment of the user name or password: at least one character, none of "/?#".
// Returns the index of the "/" that ends it, or -1.
qsizetype segmentEnd(QStringView url, qsizetype from) noexcept
{
    qsizetype i = from;
    while (i < url.size()) {
        const char16_t c = url[i].unicode();
        if (c == u'/')
            return i > from ? i : -1;
        if (c == u'?' || c == u'#')
            return -1;
        ++i;
    }
    return -1;
}

} // namespace

std::optional<HistoryKey::XtreamUrl> HistoryKey::parseXtreamUrl(QStringView url) noexcept
{
    qsizetype i;
    if (startsWith(url, 0, "http://"_L1))
        i = 7;
    else if (startsWith(url, 0, "https://"_L1))
        i = 8;
    else
        return std::nullopt;

    // Host: one or more characters other than "/:@?#". An "@" means user information,
    // which the key form does not accept.
    const qsizetype hostStart = i;
    while (i < url.size()) {
        const char16_t c = url[i].unicode();
        if (c == u'/' || c == u':' || c == u'@' || c == u'?' || c == u'#')
            break;
        ++i;
    }
    // Besides refusing an empty host, this guarantees that url[i] exists for the checks below.
    if (i == hostStart || i == url.size())
        return std::nullopt;
    XtreamUrl parts;
    parts.host = url.sliced(hostStart, i - hostStart);
    if (url[i] == u':') {
        const qsizetype portStart = ++i;
        while (i < url.size() && UnicodeText::isAsciiDigit(url[i].unicode()))
            ++i;
        if (i == portStart || i == url.size())
            return std::nullopt;
    }
    if (url[i] != u'/')
        return std::nullopt;
    ++i;

    qsizetype kindLength;
    if (startsWith(url, i, "live/"_L1))
        kindLength = 4;
    else if (startsWith(url, i, "movie/"_L1))
        kindLength = 5;
    else if (startsWith(url, i, "series/"_L1))
        kindLength = 6;
    else
        return std::nullopt;
    parts.kind = url.sliced(i, kindLength);
    // The extra 1 steps over the "/" that was matched as part of the prefix.
    i += kindLength + 1;

    // First pass takes the user name, second the password. Both are skipped, not stored.
    for (int segment = 0; segment < 2; ++segment) {
        const qsizetype end = segmentEnd(url, i);
        if (end < 0)
            return std::nullopt;
        i = end + 1;
    }

    const qsizetype idStart = i;
    while (i < url.size() && UnicodeText::isAsciiDigit(url[i].unicode()))
        ++i;
    if (i == idStart)
        return std::nullopt;
    parts.id = url.sliced(idStart, i - idStart);

    // "12.m3u8" gives id 12 and extension m3u8. "12.tar.gz" is refused, since the second dot ends
    // the extension and is neither "?" nor "#".
    if (i < url.size() && url[i] == u'.') {
        const qsizetype extStart = ++i;
        while (i < url.size() && isAsciiAlnum(url[i].unicode()))
            ++i;
        if (i == extStart)
            return std::nullopt;
        parts.extension = url.sliced(extStart, i - extStart);
    }

    if (i < url.size()) {
        if (url[i] != u'?' && url[i] != u'#')
            return std::nullopt;
        // The query or fragment runs to the end on one line.
        for (++i; i < url.size(); ++i) {
            if (UnicodeText::isLineTerminator(url[i].unicode()))
                return std::nullopt;
        }
    }
    return parts;
}

std::optional<QString> HistoryKey::xtreamKey(QStringView url)
{
    const std::optional<XtreamUrl> parts = parseXtreamUrl(url);
    if (!parts)
        return std::nullopt;
    // Must equal exactly what is written below: the 3 is "xt|" and each 1 a separator. The string
    // starts uninitialised and is filled through a raw pointer, so a wrong count would leave
    // garbage or write past its end.
    const qsizetype length = 3 + parts->host.size() + 1 + parts->kind.size() + 1 + parts->id.size();
    QString key(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    auto append = [&out](QStringView part) {
        for (QChar c : part)
            *out++ = c.unicode();
    };
    append(u"xt|");
    bool asciiHost = true;
    for (QChar c : parts->host) {
        char16_t u = c.unicode();
        // Lower-casing ASCII letters keeps the length, so the host fits the space reserved for it.
        if (u >= 0x80)
            asciiHost = false;
        else if (u >= u'A' && u <= u'Z')
            u += u'a' - u'A';
        *out++ = u;
    }
    if (!asciiHost) {
        // Full Unicode lower case may change the length (U+0130), so build it the slow way.
        return QString(u"xt|"_s + parts->host.toString().toLower() + u'|' + parts->kind + u'|' + parts->id);
    }
    *out++ = u'|';
    append(parts->kind);
    *out++ = u'|';
    append(parts->id);
    return key;
}

QString HistoryKey::forUrl(const QString &url)
{
    if (std::optional<QString> key = xtreamKey(url))
        return *std::move(key);
    return url;
}

QString HistoryKey::of(const QString &profileId, const QString &url)
{
    // The profile id keeps the same stream apart between profiles, as in "p1_xt|host|live|12".
    return QString(profileId + u'_' + forUrl(url));
}
