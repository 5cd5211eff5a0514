/*
 * Checks how playlist bytes become channel items, from small hand-written texts up to large
 * playlists kept as fixtures. Bytes are decoded as UTF-8 or, failing that, as Latin-5, then parsed
 * line by line into items that can be grouped into series. Parsing the whole decoded text is the
 * reference: the routes that work in pieces, from a sealed file or in the background must give the
 * same items. Other tests cover what travels with the items, such as the guide URL, completeness
 * flags, log lines and shared text storage.
 */
#include "catalogue/m3u/m3u_service.h"

#include "platform/errors.h"
#include "platform/log.h"
#include "support/sync_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>
#include <string>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// ADD_FAILURE is used because ASSERT cannot return from a function with a result. The caller goes
// on with an empty array, but the test is already marked as failed.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR) + u"/m3u/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// Takes the reference route: decode the whole file first, then parse the text.
QList<M3UChannel> parseFixture(const QString &name)
{
    return M3UService::parse(M3UService::decodeTurkishSafe(fixture(name)));
}

// What a test expects of one item; an empty optional is "absent".
struct Expected {
    QString name;
    QString group;
    StreamType type;
    // An item without a logo has an empty string, while a missing guide id or number is an empty
    // optional. The defaults let a case leave out the members it does not care about.
    QString logo = {};
    std::optional<QString> tvgId = std::nullopt;
    std::optional<qint64> chno = std::nullopt;
};

// These checks do not stop at the first difference, so one run shows every field that is off. The
// URL is not compared here; callers that care check it themselves.
void expectItem(const M3UChannel &item, const Expected &e, const std::string &where)
{
    EXPECT_EQ(item.name(), e.name) << where;
    EXPECT_EQ(item.group(), e.group) << where;
    EXPECT_EQ(item.type(), e.type) << where;
    EXPECT_EQ(item.logo(), e.logo) << where;
    EXPECT_EQ(item.tvgId(), e.tvgId) << where;
    EXPECT_EQ(item.chno(), e.chno) << where;
}

} // namespace

// The kind is settled by several hints in a fixed order. "VOD Dizi" is a movie because the film
// words are tried before the series words. A marker such as "s2 e10" outranks a cinema group, but
// "S2xE10" is no marker, so that item stays a movie. For the URL just the path counts, in any
// letter case: "A.MP4?token=1" is a movie, while "a.mkv.ts" and "x?f=a.avi" stay live.
TEST(M3UService, ParseEdgeCases)
{
    struct Case {
        const char *what;
        QString content;
        // Expected items in playlist order; an empty list means the text yields nothing.
        QList<Expected> items;
    };
    // The leading line break ends the #EXTINF line and the trailing one ends the URL line, so
    // entries can be chained. The path holds no film hint, which leaves the kind to the group and
    // the name.
    const QString url = u"\nhttp://example.com/s.m3u8\n"_s;
    // Quoting matters per attribute: a bare group-title=Belgesel is accepted, a bare tvg-chno=9 is
    // not. "12.5" gives channel 12, while ".5" has no whole part and gives none. A blank group
    // becomes "Diğer", and a line without a comma is its own name. A second #EXTINF replaces one
    // still waiting for its URL; an rtmp line or an option line leaves it waiting, and the next
    // http line completes it. Further URLs without an #EXTINF of their own are dropped.
    const Case cases[] = {
        {"guide id, logo and a film group make a movie",
         u"#EXTINF:-1 tvg-id=\"a.tr\" tvg-logo=\"http://l/a.png\" group-title=\"Yabancı FİLM ve film\",A"_s + url,
         {{u"A"_s, u"Yabancı FİLM ve film"_s, StreamType::movie, u"http://l/a.png"_s, u"a.tr"_s}}},
        {"group words decide the kind, in order",
         u"#EXTINF:-1 group-title=\"VOD Dizi\",A"_s + url + u"#EXTINF:-1 group-title=\"Yerli Dizi\",B"_s + url
             + u"#EXTINF:-1 group-title=\"Talk ŞOV\",C"_s + url + u"#EXTINF:-1 group-title=\"Haber\",D"_s + url,
         {{u"A"_s, u"VOD Dizi"_s, StreamType::movie},
          {u"B"_s, u"Yerli Dizi"_s, StreamType::series},
          {u"C"_s, u"Talk ŞOV"_s, StreamType::series},
          {u"D"_s, u"Haber"_s, StreamType::live}}},
        // Upper-case Turkish group titles: the dotted capital I must still match "dizi" and "film".
        {"upper-case Turkish group words decide the kind",
         u"#EXTINF:-1 group-title=\"YERLİ DİZİ\",A"_s + url + u"#EXTINF:-1 group-title=\"FİLMLER\",B"_s + url,
         {{u"A"_s, u"YERLİ DİZİ"_s, StreamType::series}, {u"B"_s, u"FİLMLER"_s, StreamType::movie}}},
        {"episode marker beats a cinema group",
         u"#EXTINF:-1 group-title=\"Sinema\",Show s2 e10"_s + url + u"#EXTINF:-1 group-title=\"Sinema\",ShowS2xE10"_s + url,
         {{u"Show s2 e10"_s, u"Sinema"_s, StreamType::series}, {u"ShowS2xE10"_s, u"Sinema"_s, StreamType::movie}}},
        {"URL path makes a live-group item a movie",
         u"#EXTINF:-1,A\nhttp://h/x/A.MP4?token=1\n#EXTINF:-1,B\nhttp://h/movie/u/p/5.ts\n"
         u"#EXTINF:-1,C\nhttp://h/a.mkv.ts\n#EXTINF:-1,D\nhttp://h/x?f=a.avi\n"_s,
         {{u"A"_s, u"Diğer"_s, StreamType::movie},
          {u"B"_s, u"Diğer"_s, StreamType::movie},
          {u"C"_s, u"Diğer"_s, StreamType::live},
          {u"D"_s, u"Diğer"_s, StreamType::live}}},
        {"empty, missing, single-quoted and bare group titles",
         u"#EXTINF:-1 group-title=\"\",A"_s + url + u"#EXTINF:-1,B"_s + url + u"#EXTINF:-1 GROUP-TITLE='Spor',C"_s + url
             + u"#EXTINF:-1 group-title=Belgesel,D"_s + url + u"#EXTINF:-1 group-title=\"  \",E"_s + url,
         {{u"A"_s, u"Diğer"_s, StreamType::live},
          {u"B"_s, u"Diğer"_s, StreamType::live},
          {u"C"_s, u"Spor"_s, StreamType::live},
          {u"D"_s, u"Belgesel"_s, StreamType::live},
          {u"E"_s, u"Diğer"_s, StreamType::live}}},
        {"name after the last quote and comma; a comma in the title keeps the rest",
         u"#EXTINF:-1 tvg-logo=\"http://l/a,b.png\" group-title=\"G\",Title, Part"_s + url
             + u"#EXTINF:-1 tvg-name=Plain,Name, With Comma"_s + url + u"#EXTINF:-1"_s + url,
         {{u"Title, Part"_s, u"G"_s, StreamType::live, u"http://l/a,b.png"_s},
          {u"Name, With Comma"_s, u"Diğer"_s, StreamType::live},
          {u"#EXTINF:-1"_s, u"Diğer"_s, StreamType::live}}},
        {"channel numbers: decimal part, leading point, quotes, blanks",
         u"#EXTINF:-1 tvg-chno=\"12.5\",A"_s + url + u"#EXTINF:-1 tvg-chno=\".5\",B"_s + url
             + u"#EXTINF:-1 TVG-CHNO=' 7 ',C"_s + url + u"#EXTINF:-1 tvg-chno=\"x\",D"_s + url
             + u"#EXTINF:-1 tvg-chno=9,E"_s + url,
         {{u"A"_s, u"Diğer"_s, StreamType::live, {}, std::nullopt, 12},
          {u"B"_s, u"Diğer"_s, StreamType::live},
          {u"C"_s, u"Diğer"_s, StreamType::live, {}, std::nullopt, 7},
          {u"D"_s, u"Diğer"_s, StreamType::live},
          {u"E"_s, u"Diğer"_s, StreamType::live}}},
        {"empty attribute values are skipped for the next occurrence",
         u"#EXTINF:-1 tvg-id=\"\" tvg-logo=\"\" x-tvg-logo=\"http://l/b.png\" tvg-id=\"b\",B"_s + url,
         {{u"B"_s, u"Diğer"_s, StreamType::live, u"http://l/b.png"_s, u"b"_s}}},
        {"two EXTINF lines, stray URLs, other schemes",
         u"http://orphan.example.com/x\n#EXTINF:-1,First\n#EXTINF:-1,Second\nrtmp://h/live\n#EXTVLCOPT:x=1\n"
         u"http://h/second\nhttp://h/after-emit\n#EXTINF:-1,Trailing\n"_s,
         {{u"Second"_s, u"Diğer"_s, StreamType::live}}},
        {"CRLF, indented lines and non-breaking spaces trim away",
         u"\u00A0 #EXTINF:-1 group-title=\"G\" ,  Name \u00A0\r\n   http://h/x \r\n"_s,
         {{u"Name"_s, u"G"_s, StreamType::live}}},
        {"only text", u"hello\nworld"_s, {}},
        {"nothing", u""_s, {}},
    };
    for (const Case &c : cases) {
        const QList<M3UChannel> items = M3UService::parse(c.content);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(items.size(), c.items.size()) << c.what;
        for (qsizetype i = 0; i < items.size(); ++i)
            expectItem(items[i], c.items[i], std::string(c.what) + " #" + std::to_string(i));
    }
}

TEST(M3UService, UrlLineIsTakenWholeAndKeyed)
{
    // The upper-case host, the port and the blanks around the URL are there to tell apart what the
    // stored URL keeps and what the key drops.
    const auto items = M3UService::parse(u"#EXTINF:-1,A\r\n  https://Panel.TV:8080/live/user/pass/77.ts  \r\n"_s);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].url(), u"https://Panel.TV:8080/live/user/pass/77.ts"_s);
    // The key is built from the lower-case host without its port, the kind, and the last path part
    // without its extension. User name and password stay out of it, so the same stream keeps its
    // key when the login changes.
    EXPECT_EQ(items[0].key(), u"xt|panel.tv|live|77"_s);
    // Although 77 ends up in the key, a parsed item carries no stream id.
    EXPECT_FALSE(items[0].streamId());
}

// Decoding is all or nothing: bytes that are strictly valid UTF-8 are read as such, anything else
// is read entirely as Latin-5, one character per byte. That is why 0xDD becomes "İ" and 0xFE "ş"
// once the text fails as UTF-8.
TEST(M3UService, DecodeTurkishSafe)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // The 0x80 and 0x9F bytes must stay control characters, which sets Latin-5 apart from the
    // Windows Turkish code page, where 0x80 is the euro sign. A lenient decoder would turn 0xC0
    // 0x80 into a null character; here it fails as UTF-8 and gives two characters.
    const Case cases[] = {
        {"\xEF\xBB\xBF#EXTM3U", u"\uFEFF#EXTM3U"_s},                // the mark is kept
        {"\xC4\xB0stanbul \xC4\xB1", u"İstanbul ı"_s},            // valid UTF-8
        {"\xDDstanbul \xFD\xFE\xF0\xD0\xDE", u"İstanbul ışğĞŞ"_s}, // Latin-5
        {"\xC7\xD6\xDC\xE7\xF6\xFC\xE9", u"ÇÖÜçöüé"_s},           // same as Latin-1
        {"\x80\x9F", u"\u0080\u009F"_s},                            // C1 controls
        {"\xC0\x80", u"\u00C0\u0080"_s},                            // overlong UTF-8 is not UTF-8
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"_s},                  // nor is an encoded surrogate
        {"", u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(M3UService::decodeTurkishSafe(c.bytes), c.text) << c.bytes.toHex().toStdString();

    // The file has neither a header line nor valid UTF-8, and still gives its three entries with
    // their Turkish letters.
    const auto items = parseFixture(u"latin5_turkish_no_header.m3u"_s);
    ASSERT_EQ(items.size(), 3);
    expectItem(items[0], {u"TRT 1 İstanbul"_s, u"Ulusal"_s, StreamType::live, {}, u"trt1"_s}, "latin5 0");
    expectItem(items[1], {u"Karanlık Vadi S01E01"_s, u"Yerli Diziler"_s, StreamType::series}, "latin5 1");
    expectItem(items[2], {u"Akşam Gğsterisi"_s, u"Şov Programı"_s, StreamType::series}, "latin5 2");
}

// The first non-empty entry of the comma-separated value is returned, trimmed. Both spellings of
// the attribute work in any letter case, and an empty one is passed over for the next. A value of
// blanks alone counts as no URL.
TEST(M3UService, ExtractUrlTvg)
{
    struct Case {
        QString content;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {u"\uFEFF#EXTM3U x-tvg-url=\" http://a/1.xml , http://b/2.xml \"\r\n#EXTINF:-1,A"_s, u"http://a/1.xml"_s},
        {u"  #EXTM3U URL-TVG=\"http://a/g.xml.gz\""_s, u"http://a/g.xml.gz"_s},
        {u"#EXTM3U url-tvg=\"\" x-tvg-url=\"http://b/g.xml\""_s, u"http://b/g.xml"_s},
        {u"#EXTM3U x-tvg-url=\"  \"\n"_s, std::nullopt},
        {u"#EXTM3U\n#EXTINF:-1 url-tvg=\"http://a/x.xml\",A"_s, std::nullopt}, // only the first line counts
        {u"#EXTINF:-1 url-tvg=\"http://a/x.xml\",A"_s, std::nullopt},          // no header
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(M3UService::extractUrlTvg(c.content), c.url) << c.content.toStdString();

    // Decoding keeps the byte order mark at the start of the text, so both the guide search and
    // the parser have to step over it.
    const QString text = M3UService::decodeTurkishSafe(fixture(u"bom_crlf_two_guide_urls.m3u"_s));
    EXPECT_EQ(M3UService::extractUrlTvg(text), u"http://epg.example.com/a.xml.gz"_s);
    const auto items = M3UService::parse(text);
    // Stops before items[0] and items[1] are read from a list that might be shorter.
    ASSERT_EQ(items.size(), 2);
    expectItem(items[0], {u"Haber TV"_s, u"Haber"_s, StreamType::live, u"http://img.example.com/news.png"_s,
                          u"news.tr"_s, 12}, "bom 0");
    expectItem(items[1], {u"Bir Film, Uzun Ad"_s, u"FILMLER"_s, StreamType::movie, {}, std::nullopt, 7}, "bom 1");
}

TEST(M3UService, CrlfGivesTheSameItemsAsLf)
{
    const QString lf = u"#EXTM3U\n#EXTINF:-1 group-title=\"G\",A\nhttp://h/a\n#EXTINF:-1,B S1E2\nhttp://h/b.mkv\n"_s;
    // Made from the same text, so the line ends are the one difference between the two inputs.
    QString crlf = lf;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    const auto a = M3UService::parse(lf);
    const auto b = M3UService::parse(crlf);
    // Stops on unequal sizes before b is indexed. The JSON forms are compared so that a stray
    // carriage return in any field they carry would show.
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].toJson(), b[i].toJson());
}

TEST(M3UService, RealPlaylists)
{
    struct Case {
        QString file;
        // Has to equal live, movie and series added up: 7947 + 213 + 141 = 8301 for the largest
        // list.
        qsizetype count;
        qsizetype live, movie, series;
        // For the larger lists this is an entry from the middle, such as 4150 of 8301, which is
        // right only if nothing before it was lost or added.
        qsizetype index; // an entry to check in detail
        Expected entry;
        QString url;
    };
    const Case cases[] = {
        {u"arghayadas_bloginstall_bom.m3u"_s, 56, 55, 1, 0, 0,
         {u"9XM (480p)"_s, u"Music"_s, StreamType::live, u"https://i.imgur.com/F17QtN2.png"_s, u"9XM.in"_s},
         u"https://d2q8p4pe5spbak.cloudfront.net/bpk-tv/9XM/9XM.isml/index.m3u8"_s},
        {u"arghayadas_index_glued_attrs_crlf.m3u"_s, 8301, 7947, 213, 141, 4150,
         {u"Hatoscsatorna (360p) [Not 24/7]"_s, u"General"_s, StreamType::live, u"https://i.imgur.com/XZqg1Pj.png"_s,
          u"Hatoscsatorna.hu"_s},
         u"https://hatoscsatorna.hu:8082/Hatoscsatorna/livestream/playlist.m3u8"_s},
        {u"iptvorg-2020_index.country.m3u"_s, 5697, 5697, 0, 0, 2848,
         {u"TVRI Gorontalo"_s, u"Indonesia"_s, StreamType::live, u"https://static.iptv-epg.com/id/TVRI.id.png"_s},
         u"http://118.97.50.107/Content/HLS/Live/Channel(TVRIGORONTALO)/Stream(03)/index.m3u8"_s},
        // A comma inside the logo URL, a second header mid-file, a relative URL that is not an entry.
        {u"freearhey_base.m3u"_s, 4, 3, 1, 0, 3, {u"name,with comma"_s, u"Diğer"_s, StreamType::live},
         u"http://free.fullspeed.tv/iptv-query?streaming-ip=https://www.youtube.com/c/CongresodelaRepúblicadelPerúTVenvivo/live"_s},
        {u"freearhey_kodi.m3u"_s, 1, 1, 0, 0, 0,
         {u"RTP 1"_s, u"TV"_s, StreamType::live, u"https://raw.githubusercontent.com/LITUATUI/M3UPT/main/logos/RTP1.png"_s,
          u"rtp1hd.tv.vodafone.pt"_s},
         u"https://streaming-live.rtp.pt/liverepeater/rtpClean1HD.smil/playlist.m3u8|user-agent=RTP Play/2.0.26 (Linux;Android 11) ExoPlayerLib/2.11.8"_s},
        // No header; episodes in .mkv files under a "Season 1" group are movies by their path.
        {u"iptvorg_streams_M3u_txt_no_extm3u_header.m3u"_s, 32, 15, 17, 0, 0,
         {u"Bojhena Se Bojhena - Watch Episode 01 - Aranya buys hotel Rajmahal"_s, u"Season 1"_s, StreamType::movie,
          u"https://i.ibb.co/RywBwPD/1000032134-h-copy-1280x1280.jpg"_s, u"GDrive.Us"_s},
         u"https://archive.org/download/piyash-ahmed-2023-10-19/Bojhena%20Se%20Bojhena%20%282023%29%20-%20S01%20E01%20H.264x720P.mkv"_s},
        {u"iptvorg_streams_am_vnet_noext_trailing_spaces.m3u"_s, 18, 18, 0, 0, 9,
         {u"Муз ТВ"_s, u"Diğer"_s, StreamType::live}, u"http://stream01.vnet.am/MuzTv/mono.m3u8"_s},
    };
    for (const Case &c : cases) {
        const auto items = parseFixture(c.file);
        ASSERT_EQ(items.size(), c.count) << c.file.toStdString();
        // Indexed by the numeric value of StreamType, so live, movie and series must stay 0, 1 and
        // 2. A further enumerator would need a larger array.
        qsizetype counts[3] = {0, 0, 0};
        for (const M3UChannel &item : items)
            ++counts[int(item.type())];
        EXPECT_EQ(counts[0], c.live) << c.file.toStdString();
        EXPECT_EQ(counts[1], c.movie) << c.file.toStdString();
        EXPECT_EQ(counts[2], c.series) << c.file.toStdString();
        expectItem(items[c.index], c.entry, c.file.toStdString());
        EXPECT_EQ(items[c.index].url(), c.url) << c.file.toStdString();
    }

    // The rest must parse, to what they hold.
    const struct {
        QString file;
        qsizetype count;
    } others[] = {
        {u"freearhey_comment.m3u"_s, 1}, {u"freearhey_duplicate.m3u"_s, 2},  {u"freearhey_pipe.m3u"_s, 2},
        {u"freearhey_url_tvg.m3u"_s, 1}, {u"freearhey_user_agent.m3u"_s, 1}, {u"freearhey_vlcopt.m3u"_s, 1},
        {u"iptvorg_streams_417_html_not_playlist.m3u"_s, 0},
    };
    // The web page among these files gives an empty list, not an error.
    for (const auto &o : others)
        EXPECT_EQ(parseFixture(o.file).size(), o.count) << o.file.toStdString();
}

TEST(M3UService, HostileInputNeverCrashes)
{
    // Random bytes, and random mixes of the parser's own tokens.
    QRandomGenerator random(20240607);
    // The fragments are incomplete on purpose: open quotes, an attribute without a value, half an
    // episode marker. 0xC4 starts a two-byte UTF-8 sequence, so without a fitting byte after it
    // the text falls back to Latin-5.
    const QByteArray tokens[] = {"#EXTINF:-1 ", "http://", "tvg-logo=\"", "group-title=", "tvg-chno='", "\"", "'",
                                 ",", "=", "\n", "\r", "\xDD", "\xC4", "S1", "E2", " ", "\xEF\xBB\xBF"};
    // Even rounds append random bytes, odd rounds random tokens. The generator has a fixed seed,
    // so a failing round comes back on the next run.
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes;
        // Ranges from 0 to 1999, so an empty input is possible. In odd rounds it counts tokens,
        // and the byte length is larger.
        const int length = random.bounded(2000);
        for (int i = 0; i < length; ++i) {
            if (round % 2 == 0)
                bytes.append(char(random.bounded(256)));
            else
                bytes.append(tokens[random.bounded(int(std::size(tokens)))]);
        }
        const QString text = M3UService::decodeTurkishSafe(bytes);
        const auto items = M3UService::parse(text);
        // The one property that holds for whatever comes out: no item is made from a line that is
        // not an http URL.
        for (const M3UChannel &item : items)
            EXPECT_TRUE(item.url().startsWith(u"http"_s));
        // The results are dropped here; what counts is that both calls return. Grouping gets items
        // of any kind, not just series.
        M3UService::groupSeries(items);
        M3UService::extractUrlTvg(text);
    }
}

TEST(M3UService, OverlongLineIsSkippedAndLogged)
{
    // Has to exist before the parse, so that it is there when the line is logged.
    LogCapture log;
    QString content = u"#EXTINF:-1,Before\nhttp://h/before\n#EXTINF:-1,"_s;
    // With the 11 characters of "#EXTINF:-1," before it, the line is 10,485,760 + 11 = 10,485,771
    // long, the number the log message must show.
    content += QString(10 * 1024 * 1024, u'x');
    content += u"\nhttp://h/orphan\n#EXTINF:-1,After\nhttp://h/after\n"_s;
    const auto items = M3UService::parse(content);
    // The skipped line leaves no entry waiting, so the orphan URL after it makes no item and does
    // not take the name "Before" either.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].name(), u"Before"_s);
    EXPECT_EQ(items[1].name(), u"After"_s);
    EXPECT_TRUE(log.contains(u"M3UService: satır 3 çok uzun (10485771 karakter), atlandı"_s)) << log.lines().join(u'\n').toStdString();
}

// Parsing the bytes in pieces on several threads gives what parsing the whole decoded text
// gives, for UTF-8 and Latin-5 files, whatever the piece size, and the guide URL with it.
TEST(M3UService, ParsingBytesInPiecesMatchesParsingTheText)
{
    // Between them the files have CRLF line ends, a byte order mark and Latin-5 text, which are
    // the things a cut between pieces could upset.
    const QString files[] = {u"arghayadas_index_glued_attrs_crlf.m3u"_s, u"arghayadas_bloginstall_bom.m3u"_s,
                             u"bom_crlf_two_guide_urls.m3u"_s, u"latin5_turkish_no_header.m3u"_s,
                             u"freearhey_vlcopt.m3u"_s};
    for (const QString &file : files) {
        const QByteArray bytes = fixture(file);
        const QString text = M3UService::decodeTurkishSafe(bytes);
        const QList<M3UChannel> expected = M3UService::parse(text);
        // One byte is shorter than any line, so an #EXTINF line and its URL must still find each
        // other when the requested cut falls between them or inside one of them.
        for (const qsizetype piece : {qsizetype(1), qsizetype(100), qsizetype(4096), M3UService::kPieceBytes}) {
            SCOPED_TRACE(file.toStdString() + " in pieces of " + std::to_string(piece));
            // Starts as false, so a true below can come only from the parser.
            bool utf8 = false;
            const std::vector<M3UChannel> items = M3UService::parseBytes(bytes, &utf8, piece);
            // The answer holds for the whole file, not for one piece. A piece of a Latin-5 file
            // may be plain ASCII and would pass as UTF-8 by itself.
            EXPECT_EQ(utf8, file != u"latin5_turkish_no_header.m3u"_s);
            // The form with four iterators also compares the lengths, and it works across the two
            // container types.
            EXPECT_TRUE(std::equal(items.begin(), items.end(), expected.begin(), expected.end()));
            // The overload for bytes depends on the flag found by the parse, so it has to come
            // after parseBytes.
            EXPECT_EQ(M3UService::extractUrlTvg(bytes, utf8), M3UService::extractUrlTvg(text));
        }
    }
}

// The loader's way: the text sealed in a file, read, authenticated and parsed piece by
// piece, gives what parsing the whole decoded text gives, whatever the piece size; a
// Latin-5 byte in the last piece only still makes the whole file Latin-5.
TEST(M3UService, ReadingASealedFileInPiecesMatchesParsingTheText)
{
    QTemporaryDir dir;
    const QByteArray key(32, 'k');
    QByteArray lateLatin5;
    // These 200 entries are pure ASCII and read the same in both encodings. Nothing gives the real
    // encoding away until the line added after them.
    for (int i = 0; i < 200; ++i)
        lateLatin5 += "#EXTINF:-1 group-title=\"Ulusal\",Kanal " + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + "\n";
    // The literal is split because "a" is a hex digit: joined to 0xDE it would become part of the
    // escape.
    lateLatin5 += "#EXTINF:-1,\xDE" "ampiyon\nhttp://h/last\n";
    std::vector<std::pair<QString, QByteArray>> texts;
    for (const QString &file : {u"arghayadas_index_glued_attrs_crlf.m3u"_s, u"arghayadas_bloginstall_bom.m3u"_s,
                                u"bom_crlf_two_guide_urls.m3u"_s, u"latin5_turkish_no_header.m3u"_s,
                                u"freearhey_vlcopt.m3u"_s})
        texts.emplace_back(file, fixture(file));
    // In small pieces, much of this text has been read before the byte that settles the encoding
    // turns up.
    texts.emplace_back(u"late Latin-5 byte"_s, lateLatin5);
    for (const auto &[name, bytes] : texts) {
        // Each text is written to the same path, so a write must fully replace a longer list from
        // the round before.
        const ProtectedFile file(dir.filePath(u"list.m3u"_s), key);
        file.write(bytes);
        const QString text = M3UService::decodeTurkishSafe(bytes);
        const QList<M3UChannel> expected = M3UService::parse(text);
        // 16 bytes is less than most lines here, so entries are spread over several pieces. A size
        // of 0 is accepted too and gives the same result.
        for (const qsizetype piece : {qsizetype(16), qsizetype(112), qsizetype(4096), qsizetype(0)}) {
            SCOPED_TRACE(name.toStdString() + " in pieces of " + std::to_string(piece));
            const M3UService::Playlist playlist = M3UService::readPlaylistFile(file, piece);
            // One late byte is enough to make this false, and the items must then match the
            // Latin-5 reading of the whole text.
            EXPECT_EQ(playlist.wasUtf8, name != u"latin5_turkish_no_header.m3u"_s && name != u"late Latin-5 byte"_s);
            EXPECT_TRUE(std::equal(playlist.items->begin(), playlist.items->end(), expected.begin(), expected.end()));
            EXPECT_EQ(playlist.epgUrl, M3UService::extractUrlTvg(text));
            // Each of these texts ends with its last entry finished, so none may look cut off.
            EXPECT_TRUE(playlist.complete);
            EXPECT_FALSE(playlist.webPage);
        }
    }
}

// What the loader must learn of a text besides its items, from the whole text, whatever
// piece it lies in; a plain file of an earlier version reads too, a tampered one never.
TEST(M3UService, ReadingASealedFileTellsWhatTheLoaderChecks)
{
    // 100 short http entries, so that the text spans many pieces of 16 bytes.
    QByteArray longList;
    for (int i = 0; i < 100; ++i)
        longList += "#EXTINF:-1,K" + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + "\n";
    struct Case {
        const char *what;
        QByteArray text;
        size_t items;
        // False when the text is empty or ends in an #EXTINF line still waiting for its URL.
        bool complete;
        bool webPage;
        // True when the entries lead to streams of other schemes and not one http item was found.
        bool onlyOther;
    };
    // A cut list still returns its 100 finished items, and just the flag tells that something is
    // missing. A web page counts as complete, so that flag alone does not tell a list from a login
    // page; the page is recognised despite a mark, blanks and upper case. In the last case the rtp
    // line makes no item, giving 100 and not 101, and the http entries clear the flag for other
    // streams.
    const Case cases[] = {
        {"whole list", longList, 100, true, false, false},
        {"cut inside the last entry", longList + "#EXTINF:-1,Cut\n", 100, false, false, false},
        {"empty", "", 0, false, false, false},
        {"a web page", "\xEF\xBB\xBF  <!DOCTYPE html><html><body>Login</body></html>", 0, true, true, false},
        {"rtp and udp streams only", "#EXTM3U\n#EXTINF:-1,A\nrtp://239.0.0.1:5000\n#EXTINF:-1,B\nudp://@239.0.0.2:1234\n",
         0, true, false, true},
        {"an http stream among them", "#EXTINF:-1,A\nrtp://239.0.0.1:5000\n" + longList, 100, true, false, false},
    };
    QTemporaryDir dir;
    const QByteArray key(32, 'k');
    for (const Case &c : cases) {
        // With 16 bytes, the evidence for a flag and the end of the text lie in different pieces,
        // so the flags must be carried across them.
        for (const qsizetype piece : {qsizetype(16), qsizetype(0)}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            const ProtectedFile file(dir.filePath(u"list.m3u"_s), key);
            file.write(c.text);
            const M3UService::Playlist playlist = M3UService::readPlaylistFile(file, piece);
            EXPECT_EQ(playlist.items->size(), c.items);
            EXPECT_EQ(playlist.complete, c.complete);
            EXPECT_EQ(playlist.webPage, c.webPage);
            EXPECT_EQ(playlist.onlyOtherStreams, c.onlyOther);
        }
    }

    // Written without sealing but read with a key: a file without the seal is taken as plain text.
    const QString plainPath = dir.filePath(u"plain.m3u"_s);
    QFile plain(plainPath);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(longList);
    // Flushes the text to disk before the file is opened again by the reader.
    plain.close();
    EXPECT_EQ(M3UService::readPlaylistFile(ProtectedFile(plainPath, key), 16).items->size(), 100u);

    const ProtectedFile sealed(dir.filePath(u"sealed.m3u"_s), key);
    sealed.write(longList);
    QFile tampered(sealed.path());
    // Opening for reading and writing keeps the contents, where write-only would cut the file to
    // nothing.
    ASSERT_TRUE(tampered.open(QIODevice::ReadWrite));
    // One bit of the tag flipped (writing a fixed letter would change nothing when the tag
    // already held that letter there).
    tampered.seek(tampered.size() - 3);
    char byte = 0;
    ASSERT_TRUE(tampered.getChar(&byte));
    // getChar moved the position on by one, so without this second seek the next byte would be
    // overwritten instead.
    tampered.seek(tampered.size() - 3);
    tampered.putChar(char(byte ^ 0x01));
    tampered.close();
    // The changed byte is the third from the end, yet the items read before it must not come back
    // as a partial list.
    EXPECT_THROW(M3UService::readPlaylistFile(sealed, 16), CryptoError);
}

// A text's items keep their texts in one block sized for them (one per piece when the bytes
// are read in pieces), not in a block of their own each.
TEST(M3UService, ItemsKeepTheirTextsInOneBlockPerPiece)
{
    const QByteArray bytes = fixture(u"arghayadas_index_glued_attrs_crlf.m3u"_s);
    // Counts the distinct text blocks behind a list. isSharedWith is true when two strings use the
    // same allocation, even for different parts of it. Each block found is kept as a QString,
    // which adds a reference without copying the characters, so the comparison stays valid.
    const auto blocksOf = [](const auto &items) {
        std::vector<QString> blocks; // one text of each block met
        for (const M3UChannel &item : items) {
            // Taking the addresses avoids making more strings, and works because both accessors
            // return references.
            for (const QString *text : {&item.name(), &item.url()}) {
                if (std::none_of(blocks.begin(), blocks.end(), [&](const QString &b) { return b.isSharedWith(*text); }))
                    blocks.push_back(*text);
            }
        }
        return blocks.size();
    };
    const QList<M3UChannel> whole = M3UService::parse(M3UService::decodeTurkishSafe(bytes));
    // Makes sure the fixture is large enough to mean something: separate blocks would come to
    // thousands here.
    ASSERT_GT(whole.size(), 8000);
    EXPECT_EQ(blocksOf(whole), 1u);
    const qsizetype piece = 64 * 1024;
    const std::vector<M3UChannel> pieces = M3UService::parseBytes(bytes, nullptr, piece);
    ASSERT_EQ(pieces.size(), size_t(whole.size()));
    // The division rounds down, and the added 1 stands for the remainder: 200,000 bytes in pieces
    // of 65,536 may use up to 4 blocks. Fewer is fine, hence an upper bound.
    EXPECT_LE(blocksOf(pieces), size_t(bytes.size() / piece + 1));
}

// A skipped line is logged with its number in the whole file, whichever piece it fell in.
TEST(M3UService, ParsingBytesLogsLongLinesWithTheirFileLineNumber)
{
    LogCapture log;
    // The empty third line makes no item but still counts, which puts the overlong line at number
    // 6.
    QByteArray bytes = "#EXTINF:-1,A\nhttp://h/a\n\n#EXTINF:-1,B\nhttp://h/b\n#EXTINF:-1,";
    // One character over the limit before the 11 of "#EXTINF:-1," are added. The message below
    // spells out the sum, 1,048,588, so a change to kMaxLineLength has to be made there too.
    bytes += QByteArray(M3UService::kMaxLineLength + 1, 'x');
    bytes += "\nhttp://h/orphan\n#EXTINF:-1,C\nhttp://h/c\n";
    // In pieces of 8 bytes the long line starts far from the first piece, so a number counted
    // within a piece would come out too low.
    const std::vector<M3UChannel> items = M3UService::parseBytes(bytes, nullptr, 8);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].name(), u"C"_s);
    EXPECT_TRUE(log.contains(u"M3UService: satır 6 çok uzun (1048588 karakter), atlandı"_s))
        << log.lines().join(u'\n').toStdString();
}

TEST(M3UService, ParseInBackgroundGivesTheSameItems)
{
    const QString text = M3UService::decodeTurkishSafe(fixture(u"arghayadas_bloginstall_bom.m3u"_s));
    const auto direct = M3UService::parse(text);
    // The list is compared field by field through its JSON form, as long as the sizes agree.
    const auto background = syncWait(M3UService::parseInBackground(text));
    ASSERT_EQ(background.size(), direct.size());
    for (qsizetype i = 0; i < direct.size(); ++i)
        EXPECT_EQ(background[i].toJson(), direct[i].toJson());
}

TEST(M3UService, GroupSeries)
{
    // The blanks around the default group must be gone from the grouped series. The URL is made
    // from the name, which gives each episode a mark by which it can be recognised later.
    auto episode = [](const QString &name, const QString &logo = {}, const QString &group = u" Diziler "_s) {
        M3UChannel::Fields f;
        f.name = name;
        f.url = QString(u"http://h/"_s + name);
        f.logo = logo;
        f.group = group;
        f.type = StreamType::series;
        return M3UChannel(f);
    };
    const QList<M3UChannel> items = {
        episode(u"Kara Sevda S01E02"_s, u"http://l/1.png"_s),
        episode(u"Kara Sevda S01E01"_s, u"http://l/other.png"_s, u"Başka"_s),
        episode(u"Kara Sevda S02 E01"_s),
        episode(u"Kara-Sevda S1E3"_s),  // separators become blanks: joins "Kara Sevda"
        episode(u"Kara Sevda - S01E04"_s), // "Kara Sevda -" becomes "Kara Sevda  " (two blanks)
        episode(u"Kara_Sevda_S03E01"_s),   // a trailing separator leaves a trailing blank
        episode(u"Belgesel - Bölüm 1"_s),  // no marker: the text before the first separator
        episode(u"Belgesel_2"_s),
        episode(u"s99999999999E1"_s),      // a season that does not fit is season 1, empty title
    };
    // Series come back in the order of their first episode. The title alone joins episodes:
    // "Başka" still lands in "Kara Sevda", which keeps the logo and group of its first episode.
    const QList<TVSeries> series = M3UService::groupSeries(items);
    struct Case {
        QString name;
        QString logo;
        QString group;
        QList<int> seasons;
        // Playlist order is kept within a season: S01E02, S01E01 and S1E3 stay as 0, 1, 3 and are
        // not sorted by episode. Item 2 is missing from the list because it went to season 2.
        QList<qsizetype> firstSeasonItems; // indexes into `items`
    };
    const Case expected[] = {
        {u"Kara Sevda"_s, u"http://l/1.png"_s, u"Diziler"_s, {1, 2}, {0, 1, 3}},
        {u"Kara Sevda  "_s, u""_s, u"Diziler"_s, {1}, {4}},
        {u"Kara Sevda "_s, u""_s, u"Diziler"_s, {3}, {5}},
        {u"Belgesel"_s, u""_s, u"Diziler"_s, {1}, {6, 7}},
        {u""_s, u""_s, u"Diziler"_s, {1}, {8}},
    };
    // The counts must agree before expected is indexed by the position in series.
    ASSERT_EQ(series.size(), std::size(expected));
    for (qsizetype i = 0; i < series.size(); ++i) {
        const Case &e = expected[i];
        EXPECT_EQ(series[i].name(), e.name) << i;
        EXPECT_EQ(series[i].logo(), e.logo) << i;
        EXPECT_EQ(series[i].group(), e.group) << i;
        EXPECT_EQ(series[i].seasons.keys(), e.seasons) << i;
        // The first entry is the season with the lowest number, not the one met first in the
        // playlist.
        const QList<M3UChannel> &first = series[i].seasons.first();
        ASSERT_EQ(first.size(), e.firstSeasonItems.size()) << i;
        for (qsizetype k = 0; k < first.size(); ++k)
            EXPECT_EQ(first[k].url(), items[e.firstSeasonItems[k]].url()) << i << "/" << k;
    }
}
