/*
 * Builds page addresses from a fixed table that maps a key to a Turkish and an English slug.
 * `pathIn` picks slug and folder, `path` supplies the interface language, and `page` adds scheme
 * and host; the named shortcuts go through these.
 */
#include "system/site_links.h"

#include "l10n/app_locale.h"

using namespace Qt::StringLiterals;

namespace {
struct Page {
    QLatin1StringView key;
    QLatin1StringView turkish;
    QLatin1StringView english;
};

constexpr Page kPages[] = {
    {"contact"_L1, "iletisim"_L1, "contact"_L1},
    {"privacy"_L1, "gizlilik-politikasi"_L1, "privacy-policy"_L1},
    {"download"_L1, "indir"_L1, "download"_L1},
    {"sendPlaylist"_L1, "liste-gonder"_L1, "send-playlist"_L1},
    {"resetPassword"_L1, "sifre-sifirlama"_L1, "reset-password"_L1},
    {"accountDeletion"_L1, "hesap-silme"_L1, "account-deletion"_L1},
    {"features"_L1, "ozellikler"_L1, "features"_L1},
    {"pricing"_L1, "fiyatlandirma"_L1, "pricing"_L1},
};

constexpr QLatin1StringView kLanguages[] = {"tr"_L1, "en"_L1, "de"_L1, "ar"_L1, "es"_L1,
                                            "fr"_L1, "it"_L1, "pl"_L1, "pt"_L1, "ru"_L1};

QString siteLanguage(const QString &language)
{
    // Only an exact code matches: "de" stays "de", while "de-AT" or "DE" falls back to "en".
    for (QLatin1StringView known : kLanguages) {
        if (language == known)
            return language;
    }
    return u"en"_s;
}
} // namespace

QString SiteLinks::host() { return QStringLiteral(TIVALO_SITE_HOST); }

QString SiteLinks::pathIn(const QString &key, const QString &language)
{
    for (const Page &page : kPages) {
        if (page.key != key)
            continue;
        const QString lang = siteLanguage(language);
        // For key "privacy", "tr" gives "gizlilik-politikasi" and "de" gives "de/privacy-policy":
        // the folder changes with the language, the slug stays English.
        if (lang == u"tr")
            return page.turkish;
        return lang + u'/' + page.english;
    }
    return {};
}

QString SiteLinks::path(const QString &key) { return pathIn(key, AppLocale::effective()); }

// An unknown key has an empty path, so the result is then the site's root address.
QString SiteLinks::page(const QString &key) { return u"https://"_s + host() + u'/' + path(key); }

QString SiteLinks::download() { return page(u"download"_s); }

QString SiteLinks::sendPlaylist() { return page(u"sendPlaylist"_s); }

QString SiteLinks::sendPlaylistWithCode(const QString &code) { return sendPlaylist() + u"?kod="_s + code; }

QString SiteLinks::sendPlaylistShort() { return host() + u'/' + path(u"sendPlaylist"_s); }

QString SiteLinks::resetPassword() { return page(u"resetPassword"_s); }
