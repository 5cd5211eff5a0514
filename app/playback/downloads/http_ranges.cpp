/*
 * Turns two HTTP response headers into byte counts under strict rules. parseDigits is the one
 * place where text becomes a number, so both readers share its refusals: empty text, a sign, an
 * inner space or more than 18 digits. A failed check ends in nullopt, not in a partly filled
 * result.
 */
#include "playback/downloads/http_ranges.h"

namespace {

constexpr int kMaxDigits = 18; // stays below 2^63 without an overflow check

std::optional<qint64> parseDigits(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > kMaxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

namespace HttpRanges {

std::optional<qint64> contentLength(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    std::optional<qint64> length;
    int seen = 0;
    for (const auto &[name, value] : headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        // A second header refuses the length even when both values agree, so the result never
        // depends on which came first.
        if (++seen > 1)
            return std::nullopt;
        length = parseDigits(value.trimmed());
    }
    return length;
}

std::optional<ContentRange> parseContentRange(QByteArrayView value)
{
    value = value.trimmed();
    constexpr QByteArrayView kUnit = "bytes ";
    if (!value.startsWith(kUnit))
        return std::nullopt;
    value = value.sliced(kUnit.size()).trimmed();
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArrayView range = value.first(slash);
    const QByteArrayView totalText = value.sliced(slash + 1);

    ContentRange result;
    if (totalText != "*") {
        result.total = parseDigits(totalText);
        if (!result.total)
            return std::nullopt;
    }
    if (range == "*") {
        if (!result.total) // "bytes */*" says nothing
            return std::nullopt;
        return result;
    }
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    // An empty side fails here, so the suffix form "-500" is refused.
    const auto first = parseDigits(range.first(dash));
    const auto last = parseDigits(range.sliced(dash + 1));
    // Positions count from 0 and last is inclusive: "0-499/500" passes, "0-500/500" does not. With
    // a "*" total there is no upper bound to check.
    if (!first || !last || *last < *first || (result.total && *last >= *result.total))
        return std::nullopt;
    result.first = *first;
    result.last = *last;
    return result;
}

} // namespace HttpRanges
