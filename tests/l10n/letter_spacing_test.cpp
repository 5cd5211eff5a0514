// Headings spread their letters unless the text is in a script whose letters join.
#include "l10n/letter_spacing.h"

#include <QString>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The result is either the spacing passed in, unchanged, or exactly 0, so exact comparison is
// sound. One run of joining letters is enough to drop the spacing for the whole text, as the mixed
// Latin and Arabic name shows. Empty text keeps 1.2.
TEST(LetterSpacing, JoinedScriptsKeepTheirLettersTogether)
{
    struct Case {
        const char *what;
        QString text;
        qreal expected;
    };
    const Case cases[] = {
        {"English heading", u"NEXT"_s, 1.2},
        {"German heading with umlauts", u"NÄCHSTE SENDUNG"_s, 1.2},
        {"Russian heading", u"ДАЛЕЕ"_s, 1.2},
        {"Hebrew letters do not join", u"הבא"_s, 1.2},
        {"Arabic heading", u"التالي"_s, 0},
        {"a channel name mixing Latin and Arabic", u"MBC 1 \u0645\u0628\u0627\u0634\u0631"_s, 0},
        {"Syriac", u"\u0710\u0712\u0713"_s, 0},
        {"an empty text", QString(), 1.2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(letterSpacingFor(c.text, 1.2), c.expected) << c.what;
}
