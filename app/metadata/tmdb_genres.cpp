#include "metadata/tmdb_genres.h"

using namespace Qt::StringLiterals;

QString TmdbGenreDef::name(const QString &languageCode) const
{
    return languageCode.startsWith(u"tr"_s) ? turkish : english;
}

const QList<TmdbGenreDef> &TmdbGenres::movieGenres()
{
    static const QList<TmdbGenreDef> table{
        {28, u"Aksiyon"_s, u"Action"_s},         {12, u"Macera"_s, u"Adventure"_s},
        {16, u"Animasyon"_s, u"Animation"_s},    {35, u"Komedi"_s, u"Comedy"_s},
        {80, u"Suç"_s, u"Crime"_s},              {99, u"Belgesel"_s, u"Documentary"_s},
        {18, u"Dram"_s, u"Drama"_s},             {10751, u"Aile"_s, u"Family"_s},
        {14, u"Fantastik"_s, u"Fantasy"_s},      {36, u"Tarih"_s, u"History"_s},
        {27, u"Korku"_s, u"Horror"_s},           {10402, u"Müzik"_s, u"Music"_s},
        {9648, u"Gizem"_s, u"Mystery"_s},        {10749, u"Romantik"_s, u"Romance"_s},
        {878, u"Bilim Kurgu"_s, u"Science Fiction"_s}, {53, u"Gerilim"_s, u"Thriller"_s},
        {10752, u"Savaş"_s, u"War"_s},           {37, u"Vahşi Batı"_s, u"Western"_s},
    };
    return table;
}

const QList<TmdbGenreDef> &TmdbGenres::tvGenres()
{
    static const QList<TmdbGenreDef> table{
        {10759, u"Aksiyon & Macera"_s, u"Action & Adventure"_s},
        {16, u"Animasyon"_s, u"Animation"_s},
        {35, u"Komedi"_s, u"Comedy"_s},
        {80, u"Suç"_s, u"Crime"_s},
        {99, u"Belgesel"_s, u"Documentary"_s},
        {18, u"Dram"_s, u"Drama"_s},
        {10751, u"Aile"_s, u"Family"_s},
        {10762, u"Çocuk"_s, u"Kids"_s},
        {9648, u"Gizem"_s, u"Mystery"_s},
        {10765, u"Bilim Kurgu & Fantazi"_s, u"Sci-Fi & Fantasy"_s},
        {10766, u"Pembe Dizi"_s, u"Soap"_s},
        {10768, u"Savaş & Politika"_s, u"War & Politics"_s},
        {37, u"Vahşi Batı"_s, u"Western"_s},
    };
    return table;
}
