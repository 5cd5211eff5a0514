/*
 * Checks the site's page paths per language and the full addresses built from them. The first test
 * passes the language in, while the second switches the program's interface language, which is
 * shared state, and puts it back at the end.
 */
#include "system/site_links.h"

#include "l10n/app_locale.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SiteLinks, PagesInThreeLanguagesAndOutsideTheSiteLanguages)
{
    struct Case {
        const char *language;
        const char *key;
        QString path;
    };
    // Turkish pages sit at the root with no language folder, other languages outside the site's
    // own fall back to English, and an unknown key gives an empty path.
    const Case cases[] = {
        {"tr", "sendPlaylist", u"liste-gonder"_s},
        {"tr", "privacy", u"gizlilik-politikasi"_s},
        {"de", "sendPlaylist", u"de/send-playlist"_s},
        {"de", "accountDeletion", u"de/account-deletion"_s},
        {"en", "sendPlaylist", u"en/send-playlist"_s},
        {"en", "pricing", u"en/pricing"_s},
        {"ja", "features", u"en/features"_s}, // not a site language
        {"en", "unknown", QString()},
        {"tr", "unknown", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SiteLinks::pathIn(QString::fromLatin1(c.key), QString::fromLatin1(c.language)), c.path)
            << c.language << ' ' << c.key;
}

TEST(SiteLinks, AddressesFollowTheInterfaceLanguage)
{
    const QString host = SiteLinks::host();
    ASSERT_FALSE(host.isEmpty());
    // Saved after the ASSERT, and only EXPECTs follow, so a failed check cannot skip the restore.
    const QString saved = AppLocale::currentCode();
    AppLocale::init(u"en"_s);
    // An unknown page has an empty path, which leaves the bare root address.
    EXPECT_EQ(SiteLinks::page(u"unknown"_s), u"https://"_s + host + u"/"_s);
    EXPECT_EQ(SiteLinks::download(), u"https://"_s + host + u"/en/download"_s);
    EXPECT_TRUE(SiteLinks::sendPlaylistWithCode(u"AB12-CD34"_s).endsWith(u"/en/send-playlist?kod=AB12-CD34"_s));
    // The short form leaves out the scheme.
    EXPECT_EQ(SiteLinks::sendPlaylistShort(), host + u"/en/send-playlist"_s);
    AppLocale::init(u"tr"_s);
    EXPECT_EQ(SiteLinks::resetPassword(), u"https://"_s + host + u"/sifre-sifirlama"_s);
    EXPECT_EQ(SiteLinks::sendPlaylistShort(), host + u"/liste-gonder"_s);
    AppLocale::init(u"de"_s);
    EXPECT_EQ(SiteLinks::sendPlaylist(), u"https://"_s + host + u"/de/send-playlist"_s);
    AppLocale::init(saved);
}
