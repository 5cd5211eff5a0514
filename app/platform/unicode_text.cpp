/*
 * Trims, parses and decodes text, and cuts strings that share one allocation. Trimming and integer
 * parsing both go through trimmedView, so they agree on what is blank.
 */
#include "platform/unicode_text.h"

#include <QStringDecoder>
#include <limits>
#include <simdjson.h>

namespace UnicodeText {

QStringView trimmedView(QStringView text) noexcept
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString trimmed(const QString &text)
{
    const QStringView view = trimmedView(text);
    if (view.size() == text.size())
        return text;
    return view.toString();
}

std::optional<qint64> parseInteger(QStringView text) noexcept
{
    text = trimmedView(text);
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value still fits.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isAsciiDigit(c))
            return std::nullopt;
        const int digit = c - u'0';
        // Checks before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, digit 8 gives that same limit and passes; digit 9 gives
        // -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 without a minus
        // is refused.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString fromUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    // ConvertInitialBom keeps the leading mark as a character; Stateless makes a sequence cut off
    // at the end an error now, not input held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(utf8);
}

bool isValidUtf8(QByteArrayView bytes) noexcept
{
    return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
}

QString sharedSlice(const QString &block, const char16_t *begin, qsizetype size)
{
    QString::DataPointer data = block.data_ptr(); // shares the block
    // Only the view moves; no terminator is written, so the unit after the slice is whatever
    // follows in the block.
    data.ptr = const_cast<char16_t *>(begin);
    data.size = size;
    return QString(std::move(data));
}

} // namespace UnicodeText
