/*
 * Compares Base64 with Qt's own codec, first on random bytes in both directions, then on
 * hand-written texts with missing, misplaced or surplus padding and foreign characters.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>
#include <random>

// The fast codec gives Qt's results, for what Qt's strict decoder accepts and refuses alike.
TEST(Base64, MatchesQtBothWays)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Sizes 0 to 69 cover the empty input and each remainder modulo 3, and so zero, one and two
    // padding characters.
    for (int size = 0; size < 70; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        QByteArray text;
        Base64::append(text, bytes);
        ASSERT_EQ(text, bytes.toBase64()) << size;
        EXPECT_EQ(text.size(), Base64::encodedSize(size));
        ASSERT_EQ(Base64::decode(text), std::optional<QByteArray>(bytes)) << size;
    }
    QByteArray prefixed = "x:";
    Base64::append(prefixed, "ab");
    EXPECT_EQ(prefixed, "x:YWI=");

    const QByteArray texts[] = {
        "", "QQ", "QUI", "QQ==", "QUI=", "QR==", "Q===", "====", "QQ=A", "Q=Q=", "QUJD\n", "QU JD", "QUJ*",
        "QUJD====", "-_-_", "QUJDRA", "QUJDRA=", "Zm9v\xc3\xa9", "YQ==YQ==",
    };
    for (const QByteArray &text : texts) {
        // The abort option is needed because Qt skips invalid characters by default.
        const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        const std::optional<QByteArray> ours = Base64::decode(text);
        EXPECT_EQ(ours.has_value(), bool(qt)) << text.toStdString();
        if (ours && qt) {
            EXPECT_EQ(*ours, *qt) << text.toStdString();
        }
    }
}
