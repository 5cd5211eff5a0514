/*
 * Turns a seed into channel, movie and episode text by drawing from fixed word and label tables.
 * One Random object is created per call to the two list builders and passed by reference through
 * the helpers, so all draws come from a single sequence. Adding, removing or moving a draw
 * therefore changes the entries after it, and figures taken before and after such an edit measure
 * different input. Both builders first draw a pool of show names, then loop over the entries and
 * choose each one's kind by a weighted draw.
 */
#pragma once

// Builds realistic IPTV material for the benchmarks: a playlist with the attribute mix of
// real provider exports (60 % live channels, 30 % movies, 10 % series episodes), and the
// decorated titles such playlists carry. Deterministic, so figures compare across runs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace PlaylistGenerator {

using namespace Qt::StringLiterals;

// Holds its whole state in one 64-bit number. Helpers must take it by reference: a copy would
// replay the same draws in the caller, giving repeated names and ids.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The step is odd and the unsigned addition wraps, so the state passes through all 2^64
        // values before it repeats, whatever the seed, zero included. The shifts and
        // multiplications below only scramble the returned value and do not feed back into the
        // state.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, since zero would divide by zero. A draw is used up
    // even when n is 1.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // True for draws 0 to percent - 1, so 0 never succeeds and 100 always does.
    bool chance(int percent) { return below(100) < percent; }
    // Takes the array by reference so that its length is deduced and a table can grow without
    // other edits. Every slot is equally likely, so an entry listed twice comes up twice as often.
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    std::uint64_t m_state;
};

// The tables hold UTF-8 bytes, many of them multi-byte letters, so callers convert a picked entry
// with QString::fromUtf8.
inline const char *const kWords[] = {
    "Karanlık", "Vadi", "Gece", "Yolcu", "Kayıp", "Şehir", "Aşk", "Sonsuz", "Son", "Kral", "Dönüş", "Gölge",
    "Deniz", "Ateş", "Savaş", "Kırmızı", "Beyaz", "Eski", "Yeni", "Dünya", "İstanbul", "Büyük", "Küçük", "Sessiz",
    "Rüzgar", "Yıldız", "Kalp", "Sır", "Oyun", "Zaman", "The", "Dark", "Night", "Lost", "City", "Love", "Last",
    "King", "Return", "Shadow", "Sea", "Fire", "War", "Red", "White", "Old", "New", "World", "Silent", "Wind",
    "Star", "Heart", "Secret", "Game", "Time", "Man", "Woman", "House", "Road", "Blood", "Dream", "Hunter",
    "Émilie", "Château", "Niño", "Straße", "Über", "Crème", "Ölüm", "Çılgın", "Güneş", "Ağaç", "Işık", "Ömür"};

inline const char *const kLiveGroups[] = {
    "TR | ULUSAL", "TR | HABER", "TR | SPOR", "TR | BELGESEL", "TR | ÇOCUK", "TR | MÜZİK", "TR | YEREL",
    "DE | NACHRICHTEN", "DE | SPORT", "UK | NEWS", "UK | ENTERTAINMENT", "US | NEWS", "US | SPORTS", "FR | INFO",
    "ES | DEPORTES", "IT | GENERALE", "NL | ALGEMEEN", "AR | أخبار", "RU | Новости", "PL | INFORMACJE",
    "SPORTS | beIN", "SPORTS | FOOTBALL", "KIDS", "Music", "News", "General", "Entertainment", "Religious",
    "Documentary", "Lifestyle", "Weather", "Shop", "Undefined", "Regional", "Culture", "Education", "Legislative",
    "Outdoor", "Science", "Travel"};

inline const char *const kMovieGroups[] = {
    "VOD | AKSİYON", "VOD | KOMEDİ", "VOD | DRAM", "VOD | KORKU", "VOD | BİLİM KURGU", "FİLM | YERLİ",
    "FİLM | YABANCI", "Movies | Action", "Movies | Comedy", "Movies | Drama", "Movies | 4K", "Sinema | Yeni",
    "Sinema | Klasik", "Film Arşivi", "VOD | NETFLIX", "VOD | DISNEY+", "VOD | Animasyon", "Movies | Family",
    "Kids Movies", "Belgesel Filmleri"};

inline const char *const kSeriesGroups[] = {
    "DİZİ | YERLİ", "DİZİ | YABANCI", "Series | Netflix", "Series | HBO", "Dizi | Kore", "Series | Amazon",
    "Yerli Diziler", "Series | Apple TV+", "Dizi | Tarihi", "Series | Anime"};

// Prefixes carry their own trailing space and suffixes their leading one, because the titles are
// joined without adding any.
inline const char *const kLivePrefixes[] = {"TR: ", "TR| ", "DE: ", "UK: ", "", "", "US: ", "FR: ", "ES: "};
inline const char *const kQualities[] = {"", "", " HD", " FHD", " 4K", " SD", " HEVC", " (1080p)", " (720p) [Not 24/7]"};
inline const char *const kMovieDecor[] = {"", "", "", " 1080p", " TR DUBLAJ", " ALTYAZILI", " 4K", " WEB-DL", " BluRay",
                                          " HDR", " Türkçe Dublaj"};
inline const char *const kMoviePrefixes[] = {"", "", "", "[TR] ", "[4K] ", "(VIP) ", "IMDB 7.2 ", "TMDB 8.1 | ", "TR: "};

inline QString words(Random &random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += u' ';
        text += QString::fromUtf8(random.pick(kWords));
    }
    return text;
}

// Draws from 62 letters and digits, not only hexadecimal ones. The bound 62 must match the length
// of the alphabet without its terminating null.
inline QString hexId(Random &random, int length)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString id;
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(digits[random.below(62)]);
    return id;
}

// A decorated movie title as providers write them.
inline QString movieTitle(Random &random)
{
    // One to four words. The year, 1950 to 2024, is in brackets for 60 % of titles; the second
    // chance applies to the other 40 %, so 12 % get a bare year and 28 % none.
    QString title = QString::fromUtf8(random.pick(kMoviePrefixes)) + words(random, 1 + random.below(4));
    if (random.chance(60))
        title += QString(u" ("_s + QString::number(1950 + random.below(75)) + u')');
    else if (random.chance(30))
        title += QString(u" "_s + QString::number(1950 + random.below(75)));
    title += QString::fromUtf8(random.pick(kMovieDecor));
    return title;
}

inline QString episodeTitle(Random &random, const QString &show)
{
    // Seasons run from 1 to 6 and episodes from 1 to 24, both padded to two digits: season 3,
    // episode 7 gives "S03E07".
    const int season = 1 + random.below(6);
    const int episode = 1 + random.below(24);
    return QString(show + u" S"_s + QString::number(season).rightJustified(2, u'0') + u'E'
                   + QString::number(episode).rightJustified(2, u'0'));
}

// A playlist of `count` entries as UTF-8 bytes with CRLF line ends.
inline QByteArray playlist(int count, std::uint64_t seed = 42)
{
    Random random(seed);
    QString text = u"#EXTM3U url-tvg=\"http://epg.example-panel.com/xmltv.php?username=demo&password=demo\" x-tvg-url=\"\"\r\n"_s;
    // Room for about 310 characters an entry, to avoid repeated regrowth. The cast widens the
    // product first: ten million entries would overflow a 32-bit int.
    text.reserve(qsizetype(count) * 310);
    const QString panel = u"http://line.example-panel.com:8080"_s;
    const QString user = u"user48213"_s;
    const QString password = u"pAss9931x"_s;
    // Episodes share this pool, so one show recurs across many entries.
    QStringList shows;
    for (int i = 0; i < 800; ++i)
        shows << words(random, 1 + random.below(3));
    for (int i = 0; i < count; ++i) {
        // 0 to 59 makes a live channel, 60 to 89 a movie, 90 to 99 an episode.
        const int roll = random.below(100);
        const int streamId = 100000 + i;
        if (roll < 60) {
            const QString name = QString::fromUtf8(random.pick(kLivePrefixes)) + words(random, 1 + random.below(3))
                + QString::fromUtf8(random.pick(kQualities));
            // Drawn once and reused, so an entry's id, logo and, in the token form, stream address
            // agree.
            const QString slug = hexId(random, 10).toLower();
            text += u"#EXTINF:-1 tvg-id=\""_s + (random.chance(70) ? slug + u".tr"_s : QString()) + u"\" tvg-name=\""_s
                + name + u"\" tvg-logo=\"http://picon.iptv-cdn.example.com/logos/"_s + slug
                + u".png\" tvg-chno=\""_s + QString::number(1 + i % 999) + u"\" tvg-country=\"TR\" group-title=\""_s
                + QString::fromUtf8(random.pick(kLiveGroups)) + u"\","_s + name + u"\r\n"_s;
            if (random.chance(5))
                text += u"#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)\r\n"_s;
            if (random.chance(80))
                text += panel + u"/live/"_s + user + u'/' + password + u'/' + QString::number(streamId) + u".ts\r\n"_s;
            else
                text += u"https://cdn"_s + QString::number(random.below(40)) + u".stream-example.net/hls/"_s + slug
                    + u"/index.m3u8?token="_s + hexId(random, 16) + u"\r\n"_s;
        } else if (roll < 90) {
            const QString name = movieTitle(random);
            text += u"#EXTINF:-1 tvg-id=\"\" tvg-name=\""_s + name
                + u"\" tvg-logo=\"https://image.tmdb.org/t/p/w600_and_h900_bestv2/"_s + hexId(random, 27)
                + u".jpg\" group-title=\""_s + QString::fromUtf8(random.pick(kMovieGroups)) + u"\","_s + name
                + u"\r\n"_s + panel + u"/movie/"_s + user + u'/' + password + u'/' + QString::number(streamId)
                + (random.chance(70) ? u".mkv"_s : u".mp4"_s) + u"\r\n"_s;
        } else {
            const QString name = episodeTitle(random, shows[random.below(int(shows.size()))]);
            text += u"#EXTINF:-1 tvg-id=\"\" tvg-name=\""_s + name
                + u"\" tvg-logo=\"https://image.tmdb.org/t/p/w600_and_h900_bestv2/"_s + hexId(random, 27)
                + u".jpg\" group-title=\""_s + QString::fromUtf8(random.pick(kSeriesGroups)) + u"\","_s + name
                + u"\r\n"_s + panel + u"/series/"_s + user + u'/' + password + u'/' + QString::number(streamId)
                + u".mkv\r\n"_s;
        }
    }
    return text.toUtf8();
}

// `count` titles shaped like the movie and episode names of real playlists.
inline QStringList titles(int count, std::uint64_t seed = 7)
{
    Random random(seed);
    QStringList shows;
    for (int i = 0; i < 400; ++i)
        shows << words(random, 1 + random.below(3));
    QStringList result;
    result.reserve(count);
    // Only the chosen branch draws. The bound 400 must equal the size of the pool filled above.
    for (int i = 0; i < count; ++i)
        result << (random.chance(75) ? movieTitle(random) : episodeTitle(random, shows[random.below(400)]));
    return result;
}

} // namespace PlaylistGenerator
