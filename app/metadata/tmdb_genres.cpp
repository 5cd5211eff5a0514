/*
 * Holds fixed genre tables for movies and series and turns a genre id into a name in a chosen
 * language. A lookup tries Turkish first, then the hash of the other languages, and ends at the
 * English text in the entry itself, so it has an answer for any language code. The combined list
 * joins both tables, drops repeated ids and sorts by those looked-up names. The data is constant
 * or built once on first use. The overloads without a language ask AppLocale on each call.
 */
#include "metadata/tmdb_genres.h"

#include "l10n/app_locale.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// The size is part of the type: a nineteenth row does not compile, while a removed row leaves a
// default entry with id 0 and empty names at the end, so change the number together with the rows.
// Rows run in the order of their English names, and movie() hands out exactly this order.
constexpr std::array<TmdbGenreDef, 18> kMovieGenres{{
    {28, u"Aksiyon", u"Action"},
    {12, u"Macera", u"Adventure"},
    {16, u"Animasyon", u"Animation"},
    {35, u"Komedi", u"Comedy"},
    {80, u"Suç", u"Crime"},
    {99, u"Belgesel", u"Documentary"},
    {18, u"Dram", u"Drama"},
    {10751, u"Aile", u"Family"},
    {14, u"Fantastik", u"Fantasy"},
    {36, u"Tarih", u"History"},
    {27, u"Korku", u"Horror"},
    {10402, u"Müzik", u"Music"},
    {9648, u"Gizem", u"Mystery"},
    {10749, u"Romantik", u"Romance"},
    {878, u"Bilim Kurgu", u"Science Fiction"},
    {53, u"Gerilim", u"Thriller"},
    {10752, u"Savaş", u"War"},
    {37, u"Vahşi Batı", u"Western"},
}};

// Eight ids (16, 35, 80, 99, 18, 10751, 9648, 37) also stand in kMovieGenres with the same names.
// combined() keeps the movie row for them, so a name changed only here would not show in the
// combined list.
constexpr std::array<TmdbGenreDef, 13> kTvGenres{{
    {10759, u"Aksiyon & Macera", u"Action & Adventure"},
    {16, u"Animasyon", u"Animation"},
    {35, u"Komedi", u"Comedy"},
    {80, u"Suç", u"Crime"},
    {99, u"Belgesel", u"Documentary"},
    {18, u"Dram", u"Drama"},
    {10751, u"Aile", u"Family"},
    {10762, u"Çocuk", u"Kids"},
    {9648, u"Gizem", u"Mystery"},
    {10765, u"Bilim Kurgu & Fantazi", u"Sci-Fi & Fantasy"},
    {10766, u"Pembe Dizi", u"Soap"},
    {10768, u"Savaş & Politika", u"War & Politics"},
    {37, u"Vahşi Batı", u"Western"},
}};

// One row of a language table, used only while the hashes are built.
struct LocalName {
    int id;
    // Must end with a zero, because fromUtf16 is called without a length; the u"" literals do.
    const char16_t *name;
};

// The names of the other interface languages; a genre missing from a table shows in English.
const QHash<QString, QHash<int, QString>> &localNames()
{
    // Built by the first call and never changed afterwards. C++ runs this initialisation once even
    // when several threads arrive together, and later calls only read.
    static const QHash<QString, QHash<int, QString>> tables = [] {
        const auto table = [](std::initializer_list<LocalName> names) {
            QHash<int, QString> map;
            // An id listed twice in one table would keep its last name, since insert replaces the
            // earlier value.
            for (const LocalName &entry : names)
                map.insert(entry.id, QString::fromUtf16(entry.name));
            return map;
        };
        QHash<QString, QHash<int, QString>> all;
        // Each language lists the same 23 ids: the 18 movie genres and the five found only among
        // series (10759, 10762, 10765, 10766, 10768). A new genre needs a row in every table, or
        // it appears in English there.
        all.insert(u"es"_s, table({{28, u"Acción"}, {12, u"Aventura"}, {16, u"Animación"}, {35, u"Comedia"},
                                   {80, u"Crimen"}, {99, u"Documental"}, {18, u"Drama"}, {10751, u"Familia"},
                                   {14, u"Fantasía"}, {36, u"Historia"}, {27, u"Terror"}, {10402, u"Música"},
                                   {9648, u"Misterio"}, {10749, u"Romance"}, {878, u"Ciencia ficción"},
                                   {53, u"Suspense"}, {10752, u"Bélica"}, {37, u"Western"},
                                   {10759, u"Acción y Aventura"}, {10762, u"Infantil"},
                                   {10765, u"Ciencia ficción y Fantasía"}, {10766, u"Telenovela"},
                                   {10768, u"Guerra y Política"}}));
        all.insert(u"ar"_s, table({{28, u"أكشن"}, {12, u"مغامرة"}, {16, u"رسوم متحركة"}, {35, u"كوميديا"},
                                   {80, u"جريمة"}, {99, u"وثائقي"}, {18, u"دراما"}, {10751, u"عائلي"},
                                   {14, u"فانتازيا"}, {36, u"تاريخ"}, {27, u"رعب"}, {10402, u"موسيقى"},
                                   {9648, u"غموض"}, {10749, u"رومانسية"}, {878, u"خيال علمي"}, {53, u"إثارة"},
                                   {10752, u"حرب"}, {37, u"غربي"}, {10759, u"أكشن ومغامرة"}, {10762, u"أطفال"},
                                   {10765, u"خيال علمي وفانتازيا"}, {10766, u"مسلسلات"},
                                   {10768, u"حرب وسياسة"}}));
        all.insert(u"de"_s, table({{28, u"Action"}, {12, u"Abenteuer"}, {16, u"Animation"}, {35, u"Komödie"},
                                   {80, u"Krimi"}, {99, u"Dokumentarfilm"}, {18, u"Drama"}, {10751, u"Familie"},
                                   {14, u"Fantasy"}, {36, u"Historie"}, {27, u"Horror"}, {10402, u"Musik"},
                                   {9648, u"Mystery"}, {10749, u"Liebesfilm"}, {878, u"Science Fiction"},
                                   {53, u"Thriller"}, {10752, u"Kriegsfilm"}, {37, u"Western"},
                                   {10759, u"Action & Abenteuer"}, {10762, u"Kinder"},
                                   {10765, u"Sci-Fi & Fantasy"}, {10766, u"Seifenoper"},
                                   {10768, u"Krieg & Politik"}}));
        all.insert(u"fr"_s, table({{28, u"Action"}, {12, u"Aventure"}, {16, u"Animation"}, {35, u"Comédie"},
                                   {80, u"Crime"}, {99, u"Documentaire"}, {18, u"Drame"}, {10751, u"Familial"},
                                   {14, u"Fantastique"}, {36, u"Histoire"}, {27, u"Horreur"}, {10402, u"Musique"},
                                   {9648, u"Mystère"}, {10749, u"Romance"}, {878, u"Science-Fiction"},
                                   {53, u"Thriller"}, {10752, u"Guerre"}, {37, u"Western"},
                                   {10759, u"Action & Aventure"}, {10762, u"Enfants"},
                                   {10765, u"Science-Fiction & Fantastique"}, {10766, u"Feuilleton"},
                                   {10768, u"Guerre & Politique"}}));
        all.insert(u"pt"_s, table({{28, u"Ação"}, {12, u"Aventura"}, {16, u"Animação"}, {35, u"Comédia"},
                                   {80, u"Crime"}, {99, u"Documentário"}, {18, u"Drama"}, {10751, u"Família"},
                                   {14, u"Fantasia"}, {36, u"História"}, {27, u"Terror"}, {10402, u"Música"},
                                   {9648, u"Mistério"}, {10749, u"Romance"}, {878, u"Ficção científica"},
                                   {53, u"Suspense"}, {10752, u"Guerra"}, {37, u"Faroeste"},
                                   {10759, u"Ação e Aventura"}, {10762, u"Infantil"},
                                   {10765, u"Ficção científica e Fantasia"}, {10766, u"Novela"},
                                   {10768, u"Guerra e Política"}}));
        all.insert(u"ru"_s, table({{28, u"Боевик"}, {12, u"Приключения"}, {16, u"Мультфильм"}, {35, u"Комедия"},
                                   {80, u"Криминал"}, {99, u"Документальный"}, {18, u"Драма"},
                                   {10751, u"Семейный"}, {14, u"Фэнтези"}, {36, u"История"}, {27, u"Ужасы"},
                                   {10402, u"Музыка"}, {9648, u"Детектив"}, {10749, u"Мелодрама"},
                                   {878, u"Фантастика"}, {53, u"Триллер"}, {10752, u"Военный"},
                                   {37, u"Вестерн"}, {10759, u"Боевик и Приключения"}, {10762, u"Детский"},
                                   {10765, u"Фантастика и Фэнтези"}, {10766, u"Мыльная опера"},
                                   {10768, u"Война и Политика"}}));
        all.insert(u"it"_s, table({{28, u"Azione"}, {12, u"Avventura"}, {16, u"Animazione"}, {35, u"Commedia"},
                                   {80, u"Crime"}, {99, u"Documentario"}, {18, u"Dramma"}, {10751, u"Famiglia"},
                                   {14, u"Fantasy"}, {36, u"Storia"}, {27, u"Horror"}, {10402, u"Musica"},
                                   {9648, u"Mistero"}, {10749, u"Romance"}, {878, u"Fantascienza"},
                                   {53, u"Thriller"}, {10752, u"Guerra"}, {37, u"Western"},
                                   {10759, u"Azione e Avventura"}, {10762, u"Bambini"},
                                   {10765, u"Fantascienza e Fantasy"}, {10766, u"Soap opera"},
                                   {10768, u"Guerra e Politica"}}));
        all.insert(u"pl"_s, table({{28, u"Akcja"}, {12, u"Przygodowy"}, {16, u"Animacja"}, {35, u"Komedia"},
                                   {80, u"Kryminał"}, {99, u"Dokumentalny"}, {18, u"Dramat"},
                                   {10751, u"Familijny"}, {14, u"Fantasy"}, {36, u"Historyczny"}, {27, u"Horror"},
                                   {10402, u"Muzyczny"}, {9648, u"Tajemnica"}, {10749, u"Romans"},
                                   {878, u"Sci-Fi"}, {53, u"Thriller"}, {10752, u"Wojenny"}, {37, u"Western"},
                                   {10759, u"Akcja i Przygoda"}, {10762, u"Dla dzieci"},
                                   {10765, u"Sci-Fi i Fantasy"}, {10766, u"Telenowela"},
                                   {10768, u"Wojna i Polityka"}}));
        return all;
    }();
    return tables;
}

} // namespace

// For id 53, "tr" gives "Gerilim", "es" gives "Suspense" from its table, and "en", which has no
// table, falls through to "Thriller".
QString TmdbGenreDef::name(const QString &language) const
{
    // The match is exact, so a code such as "tr_TR" misses both this test and the tables and gets
    // English.
    if (language == u"tr")
        return QString::fromUtf16(trName);
    const auto table = localNames().constFind(language);
    // Both localNames() calls return the same static hash, which is what makes comparing these two
    // iterators valid.
    if (table != localNames().constEnd()) {
        const auto found = table->constFind(id);
        if (found != table->constEnd())
            return *found;
    }
    return QString::fromUtf16(enName);
}

QString TmdbGenreDef::name() const
{
    return name(AppLocale::effective());
}

// The span points into a constant array that lives as long as the program, so callers may keep it.
std::span<const TmdbGenreDef> TmdbGenres::movie()
{
    return kMovieGenres;
}

std::span<const TmdbGenreDef> TmdbGenres::tv()
{
    return kTvGenres;
}

QList<TmdbGenreDef> TmdbGenres::combined(const QString &language)
{
    // Each name is looked up once and carried with its entry, so the sort compares ready strings
    // instead of repeating the hash lookups at every comparison.
    QList<std::pair<QString, TmdbGenreDef>> named;
    QSet<int> seen;
    // Movies come first, so their row wins for a shared id: 18 + 13 rows less 8 repeats leave 23
    // entries.
    for (const std::span<const TmdbGenreDef> table : {movie(), tv()}) {
        for (const TmdbGenreDef &genre : table) {
            if (seen.contains(genre.id))
                continue;
            seen.insert(genre.id);
            named.append({genre.name(language), genre});
        }
    }
    // QString's operator< compares UTF-16 code units, with no locale collation.
    std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // In English the result starts Action (28), Action & Adventure (10759), Adventure (12),
    // although 10759 was appended nineteenth. The looked-up names are dropped here, so a caller
    // must show the entries in the same language for the order to look sorted.
    QList<TmdbGenreDef> sorted;
    sorted.reserve(named.size());
    for (const auto &[name, genre] : named)
        sorted.append(genre);
    return sorted;
}

// The order is fixed at the time of the call; after a change of interface language the list has to
// be asked for again.
QList<TmdbGenreDef> TmdbGenres::combined()
{
    return combined(AppLocale::effective());
}
