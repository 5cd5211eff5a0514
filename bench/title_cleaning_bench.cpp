// Title cleaning over 100,000 real-shaped playlist titles: the hand scanners the program
// uses, and, for comparison, the same steps as compiled PCRE2 patterns.
#include "metadata/smart_name_matcher.h"
#include "playlist_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTitles = 100'000;

// Built on the first call and kept for the whole process, so both benchmarks and the medians in
// main read the same strings.
const QStringList &titles()
{
    static const QStringList list = PlaylistGenerator::titles(kTitles);
    return list;
}

// The cleaning steps as PCRE2 patterns (white space spelled out, since PCRE2's \s is
// narrower), compiled once. Close to the scanners but not identical in case folding.
struct RegexCleaner {
    // One character class with no quantifier, so each pattern below appends its own: * for any
    // run, ? for at most one, + for a whole run.
    static constexpr auto kSpace = "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
                                   "\\x{205F}\\x{3000}\\x{FEFF}]";
    // Lazy and anchored: it stops at the first closing bracket of either kind, so only a group
    // that opens the title goes.
    QRegularExpression bracket{u"^[\\[\\(].*?[\\]\\)]"_s};
    QRegularExpression rating;
    std::vector<QRegularExpression> markers;
    QRegularExpression tags;
    QRegularExpression parenYear{u"\\(\\d{4}\\)"_s};
    // The lookbehind accepts a year glued to a letter: "Film2019" has no word boundary before the
    // 2. A fifth digit, as in "20195", prevents the match.
    QRegularExpression year{u"(?:\\b|(?<=[A-Za-zÇĞİÖŞÜçğıöşü]))(?:19|20)\\d{2}(?![0-9])\\b"_s};
    QRegularExpression separators{u"[\\.\\-_\\+\\(\\)\\[\\]\\:\\!\\|]"_s};
    QRegularExpression spaces;

    RegexCleaner()
    {
        const QString s = QString::fromLatin1(kSpace);
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        // The (?!\d) keeps a year out of the score: "IMDb 7.5" matches whole, but in "IMDb 2019"
        // no one to three digits end the number, so only "IMDb " is taken.
        rating = QRegularExpression(QString(u"\\b(?:imdb|tmdb)\\b"_s + s + u"*(?:top"_s + s + u"*\\d+"_s + s + u"*)?[:#\\-]?"_s
                                            + s + u"*(?:\\d{1,3}(?:[.,]\\d+)?(?!\\d))?"_s),
                                    ci);
        for (const QString &p : {QString(u"S\\d{1,2}"_s + s + u"?E\\d{1,2}"_s), u"\\b\\d{1,2}x\\d{1,2}\\b"_s,
                                 QString(u"\\bSezon"_s + s + u"?\\d{1,2}\\b"_s), QString(u"\\bSeason"_s + s + u"?\\d{1,2}\\b"_s),
                                 QString(u"\\bBölüm"_s + s + u"?\\d{1,2}\\b"_s), QString(u"\\bEpisode"_s + s + u"?\\d{1,2}\\b"_s),
                                 QString(u"\\bPart"_s + s + u"?\\d{1,2}\\b"_s)})
            markers.emplace_back(p, ci);
        // The closing \b makes the order of alternatives harmless here: on "HDR", HD matches
        // first, fails the boundary, and the search goes on to HDR.
        tags = QRegularExpression(
            u"\\b(?:1080p?|720p?|2160p?|4[Kk]|UHD|FULL\\s?HD|FHD|HD|SD|3D|H\\.?26[45]|HEVC|x26[45]|AVC|WEB-?DL|BluRay|"
            "BRRip|DVDRip|REMASTERED|WEBRip|HDR|10bit|ENG?|GER|FRA|ITA|ESP|Dual|Multi|Sub|Dub|Softsub|AAC|DTS|AC3|"
            "DD\\+?5\\.1|Netflix|Amazon|Disney\\+?|AppleTV\\+?|HBO|NF|AMZN|DSNP|YTS|RARBG|PSA|EVO|FGT|GalaxyRG|MeGusta|"
            "SARDU|TR|TURKCE|TURKİSH|DUBLAJ|ALTYAZI|ALTYAZILI|SANSURSUZ|SİNEMA|VAKTI|ORIJINAL|Dizi|Film|HD İZLE|HIZLI|"
            "KESİNTİSİZ|Yeni|Güncel|Orijinal)\\b"_s,
            ci);
        spaces = QRegularExpression(QString(s + u'+'));
        // Compiles each pattern now, so that cost falls in the constructor and not in the first
        // timed title.
        for (QRegularExpression *re : {&bracket, &rating, &tags, &parenYear, &year, &separators, &spaces})
            re->optimize();
        for (QRegularExpression &re : markers)
            re.optimize();
    }

    QString clean(QString t) const
    {
        if (t.isEmpty())
            return t;
        const auto first = bracket.match(t);
        if (first.hasMatch())
            t.remove(first.capturedStart(), first.capturedLength());
        // Order matters: ratings and tags such as "7.5" or "WEB-DL" need their punctuation, so
        // separators go after them. Each match becomes a space to keep neighbouring words apart,
        // and the runs are folded last. "[TR] Kayıp.Vadi (2019) 1080p" ends as "Kayıp Vadi".
        t.replace(rating, u" "_s);
        for (const QRegularExpression &re : markers)
            t.replace(re, u" "_s);
        t.replace(tags, u" "_s);
        t.replace(parenYear, u" "_s);
        t.replace(year, u" "_s);
        t.replace(separators, u" "_s);
        t.replace(spaces, u" "_s);
        return t.trimmed();
    }
};

void BM_CleanIptvName100k(benchmark::State &state)
{
    const QStringList &list = titles();
    for (auto _ : state) {
        // One iteration cleans the whole list, so the reported time is per 100,000 titles, not per
        // title.
        for (const QString &title : list)
            benchmark::DoNotOptimize(SmartNameMatcher::cleanIptvName(title));
    }
    state.counters["titles"] = kTitles;
}
BENCHMARK(BM_CleanIptvName100k)->Unit(benchmark::kMillisecond);

void BM_CleanWithPcre2_100k(benchmark::State &state)
{
    // Constructed outside the loop, which leaves pattern compilation out of the figure.
    const RegexCleaner cleaner;
    const QStringList &list = titles();
    for (auto _ : state) {
        for (const QString &title : list)
            benchmark::DoNotOptimize(cleaner.clean(title));
    }
}
BENCHMARK(BM_CleanWithPcre2_100k)->Unit(benchmark::kMillisecond);

double medianMs(auto &&work)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Nine runs make index 4 the true middle, so one slow run cannot shift the result much.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    titles(); // build the material before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QStringList &list = titles();
    // Timed apart from the benchmark library, so these two figures are printed even when a filter
    // skips the benchmarks above.
    const double scanners = medianMs([&] {
        for (const QString &title : list)
            benchmark::DoNotOptimize(SmartNameMatcher::cleanIptvName(title));
    });
    const RegexCleaner cleaner;
    const double regex = medianMs([&] {
        for (const QString &title : list)
            benchmark::DoNotOptimize(cleaner.clean(title));
    });
    // Milliseconds for the full list: 100 ms here means 1 microsecond a title.
    std::printf("clean_iptv_name_100k: %.1f ms\n", scanners);
    std::printf("clean_iptv_name_100k_pcre2: %.1f ms\n", regex);
    return 0;
}
