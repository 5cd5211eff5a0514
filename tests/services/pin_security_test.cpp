#include "services/pin_security.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Made with Python's hashlib.pbkdf2_hmac("sha256", pin, bytes(range(16)), 100000, 32).
const QString kHashOf1234 = u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s;
const QString kHashOfSifre = u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:D2eSGr4x74WXTww/gqCl5qEb75zmFC59VpeK4MrZwKw="_s;
const QString kSha256Of1234 = u"03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"_s;
} // namespace

TEST(PinSecurity, HashFormIsSaltedAndChecksItself)
{
    const QString a = PinSecurity::hashBlocking(u"1234"_s);
    const QString b = PinSecurity::hashBlocking(u"1234"_s);
    static const QRegularExpression form(u"^pbkdf2-sha256:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{43}=$"_s);
    EXPECT_EQ(a.size(), 83);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b); // a fresh salt every time
    EXPECT_TRUE(PinSecurity::matchesBlocking(u"1234"_s, a, false));
    EXPECT_FALSE(PinSecurity::matchesBlocking(u"1235"_s, a, false));
}

TEST(PinSecurity, MatchingTable)
{
    struct Case {
        const char *what;
        QString pin;
        QString stored;
        bool legacyHash;
        bool matches;
    };
    const Case cases[] = {
        {"hash made elsewhere", u"1234"_s, kHashOf1234, false, true},
        {"hash with the legacy flag still uses the hash", u"1234"_s, kHashOf1234, true, true},
        {"non-ASCII PIN as UTF-8", u"şifre"_s, kHashOfSifre, false, true},
        {"wrong PIN", u"4321"_s, kHashOf1234, false, false},
        {"salt of 15 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0O:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"salt of 17 bytes", u"1234"_s,
         u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODxA=:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s, false, false},
        {"key of 31 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4Q=="_s,
         false, false},
        {"key of 33 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4foA"_s,
         false, false},
        {"three parts", u"1234"_s, QString(kHashOf1234 + u":x"_s), false, false},
        {"one part", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw=="_s, false, false},
        {"broken base64", u"1234"_s, u"pbkdf2-sha256:AAECAwQF*gcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"non-ASCII in the hash", u"1234"_s, u"pbkdf2-sha256:ÄAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"legacy SHA-256 digest with the flag", u"1234"_s, kSha256Of1234, true, true},
        {"legacy SHA-256 digest without the flag", u"1234"_s, kSha256Of1234, false, false},
        {"legacy plain PIN", u"1234"_s, u"1234"_s, false, true},
        {"legacy plain PIN, one digit more", u"12345"_s, u"1234"_s, false, false},
        {"legacy plain PIN, one digit fewer", u"123"_s, u"1234"_s, false, false},
        {"legacy plain PIN with the flag compares digests", u"1234"_s, u"1234"_s, true, false},
        {"empty stored value never matches a PIN", u"1234"_s, u""_s, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PinSecurity::matchesBlocking(c.pin, c.stored, c.legacyHash), c.matches) << c.what;
}
