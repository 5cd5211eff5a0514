/*
 * Checks the text helpers on their edges: which characters trimming takes off, and which texts
 * count as a whole number.
 */
#include "platform/unicode_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UnicodeText, TrimRemovesUnicodeSpaceAndByteOrderMark)
{
    struct Case {
        QString input;
        QString expected;
    };
    // The inner space of "a b" stays, as only the ends are cut. U+200B stays too: Unicode does not
    // class it as white space.
    const Case cases[] = {
        {u"\uFEFF#EXTM3U\r"_s, u"#EXTM3U"_s},
        {u"\u00A0\u2003 title \u3000\u0085"_s, u"title"_s},
        {u"a b"_s, u"a b"_s},
        {u" \t\r\n"_s, u""_s},
        {u"\u200Bzero-width stays\u200B"_s, u"\u200Bzero-width stays\u200B"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnicodeText::trimmed(c.input), c.expected);
}

TEST(UnicodeText, ParseIntegerIsStrictDecimal)
{
    struct Case {
        QString input;
        std::optional<qint64> expected;
    };
    // Surrounding spaces and one sign are accepted. Both ends of the qint64 range parse, and one
    // past the upper end gives nullopt instead of wrapping round.
    const Case cases[] = {
        {u"12"_s, 12},
        {u" -7 "_s, -7},
        {u"+5"_s, 5},
        {u"9223372036854775807"_s, Q_INT64_C(9223372036854775807)},
        {u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
        {u"9223372036854775808"_s, std::nullopt},
        {u"12.0"_s, std::nullopt},
        {u"1e3"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u"١٢"_s, std::nullopt}, // digits outside ASCII
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnicodeText::parseInteger(c.input), c.expected) << c.input.toStdString();
}
