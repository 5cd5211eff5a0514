#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Character classes and trimming with the meanings the system's texts rely on. Qt's own
// QChar::isSpace differs from both (it knows U+0085 but not U+FEFF), so every reader of
// outside text and every pattern that speaks of "white space" uses these instead.
namespace UnicodeText {

// White space for trimming: the Unicode White_Space characters plus the byte-order mark
// U+FEFF, so a BOM glued to the first line of a downloaded file is trimmed like a blank.
constexpr bool isTrimSpace(char16_t c) noexcept
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// White space as `\s` in the title patterns means it: the same set without U+0085.
constexpr bool isPatternSpace(char16_t c) noexcept
{
    return c != 0x85 && isTrimSpace(c);
}

// A line terminator, which `.` in a pattern does not match.
constexpr bool isLineTerminator(char16_t c) noexcept
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// A word character as a pattern's `\b` sees it: ASCII letters, digits and underscore only.
constexpr bool isWordChar(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

constexpr bool isAsciiDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text without leading and trailing trim spaces (a view into `text`).
QStringView trimmedView(QStringView text) noexcept;

// The text without leading and trailing trim spaces; shares `text`'s data when nothing is cut.
QString trimmed(const QString &text);

// Parses an optional sign and decimal digits (surrounding trim spaces allowed) into a
// 64-bit integer; nothing when the text holds anything else or the value overflows.
std::optional<qint64> parseInteger(QStringView text) noexcept;

// Decodes UTF-8 exactly, a leading U+FEFF included: Qt's QString::fromUtf8 drops a leading
// byte-order mark, which turns stored or received text into other text. Malformed sequences
// become U+FFFD as with QString::fromUtf8.
QString fromUtf8(QByteArrayView utf8);

// Whether the bytes are strict UTF-8 (no overlong forms, no encoded surrogates, nothing past
// U+10FFFF): what a strict QStringDecoder decodes without error, checked many bytes at a time.
bool isValidUtf8(QByteArrayView bytes) noexcept;

// A text that shares `block`'s allocation: `size` units from `begin`, which points into the
// block. It behaves as any other QString (a change detaches it) and keeps the block alive,
// so an item's texts can live in one allocation instead of one each.
QString sharedSlice(const QString &block, const char16_t *begin, qsizetype size);

} // namespace UnicodeText
