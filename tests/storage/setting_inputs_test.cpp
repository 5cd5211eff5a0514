/*
 * Feeds typed text to the two input helpers of the settings, one table row at a time. A user agent
 * is repaired into something that can be stored, with a default when nothing usable is left,
 * whereas a guide address is only trimmed and judged, and comes back with its verdict.
 */
#include "storage/setting_inputs.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using SettingInputs::GuideAddressCheck;

// Control characters are removed, not replaced by spaces. Trimming also applies after the cut: 250
// letters, 6 spaces and a D are cut at 256, and the spaces now at the end go, leaving 250.
TEST(SettingInputs, UserAgentIsCleanedBeforeItReachesAHeader)
{
    const QString longAgent = u"A"_s.repeated(300);
    // 255 letters and then an emoji: the cut must not leave half of the surrogate pair.
    const QString pairAtTheCut = u"B"_s.repeated(255) + u"\U0001F600"_s + u"tail"_s;
    const struct {
        const char *what;
        QString typed;
        QString stored;
    } cases[] = {
        {"spaces around", u"  VLC/3.0.18  "_s, u"VLC/3.0.18"_s},
        {"blank", u"   "_s, u"Tivalo/1.0"_s},
        {"empty", u""_s, u"Tivalo/1.0"_s},
        {"header injection", u"VLC/3.0\r\nX-Evil: 1"_s, u"VLC/3.0X-Evil: 1"_s},
        {"tab, DEL and a C1 control", u"Kodi\t/19\u007F.4\u0085"_s, u"Kodi/19.4"_s},
        {"only controls", u"\r\n\u0001"_s, u"Tivalo/1.0"_s},
        {"too long", longAgent, u"A"_s.repeated(256)},
        {"a pair at the cut", pairAtTheCut, u"B"_s.repeated(255)},
        {"space at the cut", u"C"_s.repeated(250) + u"      D"_s, u"C"_s.repeated(250)},
        {"non-Latin text kept", u"Oynatıcı/2 (Türkçe)"_s, u"Oynatıcı/2 (Türkçe)"_s},
    };
    for (const auto &c : cases) {
        const QString stored = SettingInputs::userAgent(c.typed);
        EXPECT_EQ(stored, c.stored) << c.what;
        // size() counts UTF-16 units, so an emoji takes two of the allowed length.
        EXPECT_LE(stored.size(), SettingInputs::kMaxUserAgentLength) << c.what;
    }
}

// The scheme is matched in any letter case, but the address keeps its typed spelling. A scheme
// without a host is refused as notHttp, and the comparison with the list comes after trimming.
// Refused addresses are returned trimmed too.
TEST(SettingInputs, GuideAddressesMustBeNewHttpAddresses)
{
    const QStringList listed{u"http://epg.example/guide.xml"_s, u"https://tv.example/x.xml.gz"_s};
    const struct {
        QString typed;
        GuideAddressCheck check;
        QString address;
    } cases[] = {
        {u"  http://new.example/e.xml "_s, GuideAddressCheck::accepted, u"http://new.example/e.xml"_s},
        {u"HTTPS://new.example/e.xml"_s, GuideAddressCheck::accepted, u"HTTPS://new.example/e.xml"_s},
        {u"http://new.example:8080/xmltv.php?username=a&password=b"_s, GuideAddressCheck::accepted,
         u"http://new.example:8080/xmltv.php?username=a&password=b"_s},
        {u"   "_s, GuideAddressCheck::blank, u""_s},
        {u"ftp://new.example/e.xml"_s, GuideAddressCheck::notHttp, u"ftp://new.example/e.xml"_s},
        {u"file:///home/me/guide.xml"_s, GuideAddressCheck::notHttp, u"file:///home/me/guide.xml"_s},
        {u"javascript:alert(1)"_s, GuideAddressCheck::notHttp, u"javascript:alert(1)"_s},
        {u"epg.example/guide.xml"_s, GuideAddressCheck::notHttp, u"epg.example/guide.xml"_s},
        {u"http://"_s, GuideAddressCheck::notHttp, u"http://"_s},
        {u" http://epg.example/guide.xml"_s, GuideAddressCheck::alreadyListed, u"http://epg.example/guide.xml"_s},
        {u"https://tv.example/x.xml.gz"_s, GuideAddressCheck::alreadyListed, u"https://tv.example/x.xml.gz"_s},
    };
    for (const auto &c : cases) {
        const SettingInputs::GuideAddress got = SettingInputs::guideAddress(c.typed, listed);
        EXPECT_EQ(got.check, c.check) << qPrintable(c.typed);
        EXPECT_EQ(got.address, c.address) << qPrintable(c.typed);
    }
}
