#pragma once

#include <QString>

// Addresses of the product web site's pages in the interface language. The site host is a
// build setting (TIVALO_SITE_HOST); pages are served over HTTPS. Each page has a Turkish
// slug at the site root and an English slug under a language folder for the other nine
// languages.
class SiteLinks {
public:
    static QString host();

    // The path of page `key` in the language of the interface (AppLocale::effective);
    // empty for an unknown key.
    static QString path(const QString &key);
    // The same for a given language: one of the site's ten, anything else counts as "en".
    static QString pathIn(const QString &key, const QString &language);
    static QString page(const QString &key);

    static QString download();
    static QString sendPlaylist();
    // The send-playlist page with a device's pairing code (appended as it is).
    static QString sendPlaylistWithCode(const QString &code);
    // The send-playlist page without a scheme, for showing as text.
    static QString sendPlaylistShort();
    static QString resetPassword();
};
