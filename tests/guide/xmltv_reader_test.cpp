/*
 * Feeds small XMLTV documents to the reader and compares the resulting guide store with what each
 * document should yield. Most documents are put together from two helpers, one for a programme
 * element and one for the enclosing tv element, and are read at a fixed time that sets the window
 * of programmes to keep. Many tests read the same bytes again in pieces of different sizes, since
 * feeding must give the same guide wherever the input is cut. Reading ends with one finish call,
 * which yields the guide together with the complete flag, the error and the counts. The last test
 * reads sample files from the fixtures directory, each at a time that suits its content.
 */
#include "guide/xmltv_reader.h"

#include "guide/epg_guide_store.h"
#include "platform/log.h"
#include "support/gzip_bytes.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// 2024-03-01 12:00:00 UTC: the guides below are written around it.
constexpr qint64 kNow = 1'709'294'400'000;

// The values are pasted in without escaping, so a test can pass broken times on purpose. An empty
// stop still writes the attribute, as stop=""; a programme with no stop attribute at all has to be
// written by hand.
QByteArray programme(const char *channel, const char *start, const char *stop, const QByteArray &inner = "<title>T</title>")
{
    return QByteArray("<programme channel=\"") + channel + "\" start=\"" + start + "\" stop=\"" + stop + "\">" + inner
        + "</programme>\n";
}

QByteArray tv(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + body + "</tv>\n";
}

// Reads `bytes` in pieces of `piece` bytes.
EpgParseResult readInPieces(const QByteArray &bytes, qsizetype piece, XmltvLimits limits = {}, qint64 now = kNow)
{
    // One reader serves one document: it takes the pieces in order, and finish has to come last,
    // since only then can the reader know that the input ended.
    XmltvReader reader(now, limits);
    // The last piece is whatever remains: 10 bytes in pieces of 7 are fed as 7 and 3. A piece must
    // be at least 1, or the loop would not advance. Empty input feeds nothing and goes straight to
    // finish.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    return reader.finish();
}

// Keeps the store's order and any duplicates, so a comparison also checks sorting and count. A
// channel with no kept programmes is expected to give an empty list.
QStringList titlesOf(const EpgGuideStore &guide, const QString &channel)
{
    QStringList titles;
    for (const EpgProgram &p : guide.programmes(channel))
        titles.append(p.title);
    return titles;
}

// Pieces of one byte cut inside every tag, entity and multi-byte letter, and 2, 3 and 7 shift the
// cuts to other places. At 64 KiB the small documents arrive in one feed.
const qsizetype kPieceSizes[] = {1, 2, 3, 7, 64 * 1024};

} // namespace

// With the time at 2024-03-01 12:00 the window reaches 26 hours back and 72 hours ahead. A
// programme is kept if its end is not before the window's start and its start is not after the
// window's end, so the pairs of cases lie one second apart.
TEST(XmltvReader, KeepsTheProgrammesOfTheWindowEndsIncluded)
{
    // The window runs from 2024-02-29 10:00 to 2024-03-04 12:00 UTC.
    const QByteArray doc = tv(programme("a", "20240229090000 +0000", "20240229100000 +0000", "<title>ends at the start</title>")
                              + programme("a", "20240229085959 +0000", "20240229095959 +0000", "<title>ends before</title>")
                              + programme("a", "20240304120000 +0000", "20240304130000 +0000", "<title>starts at the end</title>")
                              + programme("a", "20240304120001 +0000", "20240304130000 +0000", "<title>starts after</title>")
                              + programme("a", "20240301130000 +0000", "", "<title>no stop</title>")
                              + programme("", "20240301130000 +0000", "20240301140000 +0000", "<title>no channel</title>")
                              + programme("a", "2024030113", "20240301140000 +0000", "<title>short start</title>")
                              + "<programme start=\"20240301130000 +0000\" stop=\"20240301140000 +0000\"><title>no channel attribute</title></programme>\n"
                              + programme("a", "20240301120000 +0100", "20240301110000 +0000", "<title>ends before it starts</title>"));
    // The programme without a stop is dropped because of its neighbours: it starts at 13:00, the
    // one with the short start has no usable time, and the next one of the channel with a time
    // starts at 11:00, which is earlier and so gives no end.
    const EpgParseResult result = XmltvReader::readBytes(doc, kNow);
    EXPECT_TRUE(result.complete);
    // The last programme of the document starts at 12:00 +0100, which is 11:00 UTC, and ends at
    // 11:00 UTC. Its length is zero, not negative, and it is kept; sorted by start it comes
    // second.
    EXPECT_EQ(titlesOf(*result.guide, u"a"_s),
              (QStringList{u"ends at the start"_s, u"ends before it starts"_s, u"starts at the end"_s}));
}

// Guide writers may leave out `stop` and the seconds of a time: such a programme ends where
// the next programme of its channel starts, and a time of twelve digits has seconds 0.
TEST(XmltvReader, EndsAProgrammeWithoutStopAtTheNextOneOfItsChannel)
{
    // Programmes of channel `channel`, titled `title` and described "about <title>": without a
    // stop attribute, and with one (which may be empty or broken).
    auto open = [](const char *channel, const char *start, const char *title) -> QByteArray {
        return QByteArray("<programme channel=\"") + channel + "\" start=\"" + start + "\"><title>" + title
            + "</title><desc>about " + title + "</desc></programme>\n";
    };
    auto closed = [](const char *channel, const char *start, const char *stop, const char *title) -> QByteArray {
        return programme(channel, start, stop,
                         QByteArray("<title>") + title + "</title><desc>about " + title + "</desc>");
    };
    // Each kept programme of the channel as "title start-end" (UTC day and time), in start order.
    auto spans = [](const EpgGuideStore &guide, const QString &channel) {
        // The format leaves out seconds, so 09:59:59 appears as 09:59 and a programme of one
        // second shows the same start and end.
        auto at = [](qint64 ms) {
            return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(u"dd HH:mm"_s);
        };
        QStringList out;
        for (const EpgProgram &p : guide.programmes(channel)) {
            // A programme without a stop can only be finished once a later one is seen. Comparing
            // its description with its title shows that the texts of the two were not mixed up
            // meanwhile.
            EXPECT_EQ(p.description, u"about "_s + p.title);
            out.append(p.title + u' ' + at(p.startMs) + u'-' + at(p.endMs));
        }
        return out;
    };
    // Channel b matters only where channels are interleaved; in the other cases its list is empty
    // and the test checks that nothing ended up there.
    struct Case {
        const char *what;
        QByteArray body;
        QStringList a; // channel a's programmes
        QStringList b; // channel b's
    };
    // In the case where the next one starts no later, P and Q both start at 13:00, so P has no
    // end; R at 12:00 leaves Q without one; S at 12:30 ends R and is itself dropped as the last.
    // At the window's end, Q runs from 12:00:00 to 12:00:01 and stays, while R starts one second
    // too late. Before the window, P ends at 09:59:59 and goes, while Q ends at 10:00:00, exactly
    // on the edge, and stays.
    const Case cases[] = {
        {"ends at the next start",
         open("a", "20240301120000 +0000", "P") + closed("a", "20240301130000 +0000", "20240301140000 +0000", "Q"),
         {u"P 01 12:00-01 13:00"_s, u"Q 01 13:00-01 14:00"_s},
         {}},
        {"the last of its channel is dropped",
         closed("a", "20240301110000 +0000", "20240301120000 +0000", "Q") + open("a", "20240301120000 +0000", "P"),
         {u"Q 01 11:00-01 12:00"_s},
         {}},
        {"a run of them",
         open("a", "20240301120000 +0000", "P") + open("a", "20240301123000 +0000", "Q")
             + open("a", "20240301130000 +0000", "R"),
         {u"P 01 12:00-01 12:30"_s, u"Q 01 12:30-01 13:00"_s},
         {}},
        {"channels interleaved",
         open("a", "20240301120000 +0000", "P") + open("b", "20240301120000 +0000", "Q")
             + open("b", "20240301124500 +0000", "R") + open("a", "20240301130000 +0000", "S")
             + closed("c", "20240301150000 +0000", "20240301160000 +0000", "T"),
         {u"P 01 12:00-01 13:00"_s},
         {u"Q 01 12:00-01 12:45"_s}},
        {"an empty stop is no stop",
         closed("a", "20240301120000 +0000", "", "P") + open("a", "20240301140000 +0000", "Q"),
         {u"P 01 12:00-01 14:00"_s},
         {}},
        {"the next one starts no later: dropped",
         open("a", "20240301130000 +0000", "P") + open("a", "20240301130000 +0000", "Q")
             + open("a", "20240301120000 +0000", "R") + open("a", "20240301123000 +0000", "S"),
         {u"R 01 12:00-01 12:30"_s},
         {}},
        {"a next one with a broken stop still ends it",
         open("a", "20240301120000 +0000", "P") + closed("a", "20240301130000 +0000", "bad", "Q"),
         {u"P 01 12:00-01 13:00"_s},
         {}},
        {"a next one without a time does not",
         open("a", "20240301120000 +0000", "P") + closed("a", "bad", "20240301140000 +0000", "Q")
             + open("a", "20240301133000 +0000", "R"),
         {u"P 01 12:00-01 13:30"_s},
         {}},
        // The window runs from 29 10:00 to 04 12:00: the end found decides, and a next
        // programme outside the window still gives the end.
        {"ends before the window",
         open("a", "20240229080000 +0000", "P") + open("a", "20240229095959 +0000", "Q")
             + open("a", "20240229100000 +0000", "R") + open("a", "20240229110000 +0000", "S"),
         {u"Q 29 09:59-29 10:00"_s, u"R 29 10:00-29 11:00"_s},
         {}},
        {"starts at the window's end",
         open("a", "20240304110000 +0000", "P") + open("a", "20240304120000 +0000", "Q")
             + open("a", "20240304120001 +0000", "R") + open("a", "20240304130000 +0000", "S"),
         {u"P 04 11:00-04 12:00"_s, u"Q 04 12:00-04 12:00"_s},
         {}},
        {"times without seconds",
         closed("a", "202403011200 +0100", "202403011330 +0100", "P") + open("a", "202403011400", "Q")
             + open("a", "20240301150000 +0000", "R"),
         {u"P 01 11:00-01 12:30"_s, u"Q 01 14:00-01 15:00"_s},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The pending programme and the start that ends it often arrive in different pieces, so
        // the waiting state has to last from one feed to the next.
        for (qsizetype piece : kPieceSizes) {
            const EpgParseResult result = readInPieces(tv(c.body), piece);
            EXPECT_TRUE(result.complete) << result.error.toStdString();
            EXPECT_EQ(spans(*result.guide, u"a"_s), c.a);
            EXPECT_EQ(spans(*result.guide, u"b"_s), c.b);
        }
    }
}

TEST(XmltvReader, ReadsTitlesDescriptionsAndNamesAsWritten)
{
    // The programme of 14:00 stands first in the document and those of 12:00 and 13:00 follow it,
    // so the expected order can only come from sorting by start.
    const QByteArray doc = tv(
        "<channel id=\"c1\"><display-name> One </display-name><display-name>One</display-name>"
        "<display-name>  </display-name><display-name lang=\"tr\">Bir\tTV</display-name></channel>\n"
        "<channel><display-name>No id</display-name></channel>\n"
        "<channel id=\"c2\"><display-name>Two</display-name></channel>\n"
        + programme("c1", "20240301140000 +0000", "20240301150000 +0000",
                    "<title lang=\"en\">English</title><title lang=\"tr\">Türkçe</title><desc>  spaced  </desc>")
        + programme("c1", "20240301120000 +0000", "20240301130000 +0000", "<title/><desc>first</desc>")
        + programme("c1", "20240301130000 +0000", "20240301140000 +0000", "<title>   </title>")
        + programme("c1", "20240301150000 +0000", "20240301160000 +0000", "")
        + programme("c1", "20240301160000 +0000", "20240301170000 +0000", "<title>Outer <i>inner</i> end</title><desc><![CDATA[<b>raw</b>]]></desc>")
        + programme("c1", "20240301170000 +0000", "20240301180000 +0000", "<title>MAÇ Özeti</title>"));
    const EpgParseResult result = XmltvReader::readBytes(doc, kNow);
    ASSERT_TRUE(result.complete) << result.error.toStdString();
    const QList<EpgProgram> list = result.guide->programmes(u"c1"_s);
    // Checked with ASSERT because the lines below index the list directly; a shorter list would be
    // read past its end.
    ASSERT_EQ(list.size(), 6);
    // Sorted by start; the last of several titles wins; an empty or missing title is the
    // placeholder; a title of spaces stays; texts are not trimmed.
    const QStringList titles{u"Bilinmeyen Program"_s, u"   "_s, u"Türkçe"_s, u"Bilinmeyen Program"_s, u"Outer inner end"_s,
                             u"MAÇ Özeti"_s};
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].title, titles[i]) << i;
        EXPECT_EQ(list[i].channelId, u"c1"_s);
        // The lower-case title must match what Qt makes of the final title, so it has to be
        // derived after the last title has won and after the placeholder was put in.
        EXPECT_EQ(list[i].titleLower, titles[i].toLower()) << i;
    }
    EXPECT_EQ(list[0].description, u"first"_s);
    EXPECT_EQ(list[2].description, u"  spaced  "_s);
    EXPECT_EQ(list[3].description, QString());
    // Markup inside CDATA is text and keeps its tags, whereas the real element inside the title of
    // the same programme gives only its words.
    EXPECT_EQ(list[4].description, u"<b>raw</b>"_s);
    EXPECT_EQ(list[0].startMs, kNow);
    EXPECT_EQ(list[0].endMs, kNow + 3'600'000);

    // Names are treated differently from titles: they are trimmed, blank ones are dropped and
    // repeats are stored once. " One " becomes "One" and so equals the second name, while the tab
    // inside "Bir\tTV" stays.
    EXPECT_EQ(result.guide->displayNames(u"c1"_s), (QStringList{u"One"_s, u"Bir\tTV"_s}));
    EXPECT_EQ(result.guide->displayNames(u"c2"_s), QStringList{u"Two"_s});
    EXPECT_EQ(result.guide->displayNames().size(), 2); // the channel without an id gave none
    EXPECT_EQ(result.guide->channelIds(), QStringList{u"c1"_s}); // c2 has names but no programmes
}

// The limit applies to the number of channels, not of programmes: once it is reached a new channel
// is refused, but channels already in the store still accept more.
TEST(XmltvReader, DropsTheProgrammesOfChannelsBeyondTheLimitWhileKnownOnesGrow)
{
    QByteArray body;
    // Makes ch0 to ch5000, which is 5001 channels, so that exactly the last one falls beyond the
    // limit of 5000.
    for (int i = 0; i < 5001; ++i)
        body += programme(QByteArray("ch" + QByteArray::number(i)).constData(), "20240301120000 +0000", "20240301130000 +0000");
    body += programme("ch0", "20240301130000 +0000", "20240301140000 +0000");
    body += programme("ch4999", "20240301130000 +0000", "20240301140000 +0000");
    body += programme("ch5000", "20240301130000 +0000", "20240301140000 +0000");
    const EpgParseResult result = XmltvReader::readBytes(tv(body), kNow);
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(result.guide->channelCount(), 5000);
    EXPECT_FALSE(result.guide->contains(u"ch5000"_s));
    EXPECT_EQ(result.guide->programmeCount(result.guide->indexOf(u"ch0"_s)), 2);
    EXPECT_EQ(result.guide->programmeCount(result.guide->indexOf(u"ch4999"_s)), 2);
    // The 5000 accepted channels have one programme each, and ch0 and ch4999 got a second one:
    // 5002. Both programmes of ch5000 are counted as refused below.
    EXPECT_EQ(result.guide->programmeCount(), 5002);
    EXPECT_EQ(result.refusedProgrammes, 2);
}

TEST(XmltvReader, ReadsTheSameGuideWhateverThePiecesAndFraming)
{
    // Every mend and every multi-byte letter also has to survive being cut between pieces.
    const QByteArray doc = tv("<channel id=\"x\"><display-name>Şok&nbsp;TV &amp; Co</display-name></channel>\n"
                              + programme("x", "20240301120000 +0000", "20240301130000 +0000",
                                          "<title>Caf&eacute; & Ça &#x1F600; &#169; &lt;b&gt;</title><desc>a &amp;amp; b "
                                          "<![CDATA[x & y &nbsp;]]> &mdash; &unknown; end</desc>")
                              + "<!-- a & b --><programme channel=\"x&y\" start=\"20240301130000 +0000\" "
                                "stop=\"20240301140000 +0000\"><title>AT&T</title></programme>\n");
    // Three kinds of input meet here: an HTML entity that XML does not define, a bare ampersand
    // that is not well-formed XML, and references that XML does define. Each ends up as the
    // character it was meant to show.
    const QString title = u"Café & Ça \U0001F600 © <b>"_s;
    // Decoding happens once, so &amp;amp; gives &amp; and not a single ampersand. An entity name
    // nobody knows stays as written, and so does all of the CDATA section, where &nbsp; is plain
    // text.
    const QString description = u"a &amp; b x & y &nbsp; — &unknown; end"_s;
    for (const QByteArray &bytes : {doc, gzipBytes(doc)}) {
        for (qsizetype piece : kPieceSizes) {
            const EpgParseResult result = readInPieces(bytes, piece);
            ASSERT_TRUE(result.complete) << piece << " " << result.error.toStdString();
            const QList<EpgProgram> list = result.guide->programmes(u"x"_s);
            ASSERT_EQ(list.size(), 1) << piece;
            EXPECT_EQ(list[0].title, title) << piece;
            EXPECT_EQ(list[0].description, description) << piece;
            // Attribute values need the same mending as text: here the channel id itself holds a
            // bare ampersand. The comment just before the element has one too, which must not
            // upset the reading.
            EXPECT_EQ(titlesOf(*result.guide, u"x&y"_s), QStringList{u"AT&T"_s}) << piece;
            EXPECT_EQ(result.guide->displayNames(u"x"_s), QStringList{u"Şok\u00A0TV & Co"_s}) << piece;
        }
    }
}

TEST(XmltvReader, ReadsEveryEncodingAGuideDeclares)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString title;
    };
    // The @ marks where the title goes; it must not occur anywhere else in the document, since
    // every occurrence is replaced.
    const QByteArray body = programme("e", "20240301120000 +0000", "20240301130000 +0000", "<title>@</title>");
    // Works on raw bytes, so a title can be put in with whatever encoding the case needs, even one
    // that is not valid UTF-8.
    auto withTitle = [&](const QByteArray &head, const QByteArray &title) {
        QByteArray doc = head + "<tv>" + body + "</tv>";
        doc.replace("@", title);
        return doc;
    };
    // The last letter lies outside the basic plane and takes two UTF-16 units, four bytes, so the
    // small pieces cut between its surrogates as well as inside a unit.
    const QString turkish = u"Gündem Özel 𝄞"_s;
    // Each buffer starts with the byte order mark of its order; the declaration says only UTF-16
    // and leaves the order open.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    const QString utf16Doc = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><tv>"_s + QString::fromUtf8(body).replace(u"@"_s, turkish)
        + u"</tv>"_s;
    // Writes each unit low byte first and high byte first: "ü", U+00FC, becomes FC 00 in one
    // buffer and 00 FC in the other.
    for (QChar c : utf16Doc) {
        const char16_t u = c.unicode();
        utf16le.append(char(u & 0xFF)).append(char(u >> 8));
        utf16be.append(char(u >> 8)).append(char(u & 0xFF));
    }
    // Some literals are split, as in "\xC7" "a", because a hex escape would otherwise take the
    // following letter as another digit. In the mixed case C3 BC is a valid UTF-8 pair and becomes
    // "ü", while the lone E9 is read as Latin-1. In the malformed case FF gives one replacement
    // character, the unfinished E2 82 also one, C0 AF two and ED A0 80 three. Byte 80 shows the
    // difference between the single-byte sets: the euro sign in Windows-1252, a control character
    // in ISO-8859-1.
    const Case cases[] = {
        {"UTF-8 without a declaration", withTitle("", "Gündem"), u"Gündem"_s},
        {"UTF-8 with a byte order mark", withTitle("\xEF\xBB\xBF<?xml version=\"1.0\"?>", "Gündem"), u"Gündem"_s},
        {"ISO-8859-1", withTitle("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "G\xFC" "nd\xE9m"), u"Gündém"_s},
        {"latin1, single quotes", withTitle("<?xml version='1.0' encoding='latin1'?>", "\xC7" "a"), u"Ça"_s},
        {"ISO-8859-1 holding UTF-8", withTitle("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "G\xC3\xBC" "nd \xE9"), u"Günd é"_s},
        {"Windows-1252", withTitle("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x93" "Q\x94 \x80 \x96 \x81"),
         u"\u201CQ\u201D \u20AC \u2013 \uFFFD"_s},
        {"ISO-8859-1 is not Windows-1252", withTitle("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\x80"), u"\u0080"_s},
        {"malformed UTF-8", withTitle("<?xml version=\"1.0\"?>", "a\xFF" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80"),
         u"a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD"_s},
        {"an unknown encoding is read as UTF-8", withTitle("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", "Gündem"), u"Gündem"_s},
        {"UTF-16 little-endian", utf16le, turkish},
        {"UTF-16 big-endian", utf16be, turkish},
    };
    for (const Case &c : cases) {
        // The smallest pieces also split the byte order mark and the declaration, so the encoding
        // cannot be settled from the first piece alone.
        for (qsizetype piece : kPieceSizes) {
            const EpgParseResult result = readInPieces(c.bytes, piece);
            EXPECT_TRUE(result.complete) << c.name << " " << piece << " " << result.error.toStdString();
            EXPECT_EQ(titlesOf(*result.guide, u"e"_s), QStringList{c.title}) << c.name << " " << piece;
        }
    }
}

TEST(XmltvReader, ReadsGzipByItsFirstBytesAndSeveralMembersAsOne)
{
    // Neither half is a document by itself: the first opens tv and the second closes it. Reading
    // two members therefore succeeds only if their contents are joined into one stream.
    const QByteArray first = "<?xml version=\"1.0\"?>\n<tv>\n" + programme("g", "20240301120000 +0000", "20240301130000 +0000", "<title>one</title>");
    const QByteArray second = programme("g", "20240301130000 +0000", "20240301140000 +0000", "<title>two</title>") + "</tv>\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList titles;
        bool complete;
    };
    const QByteArray plain = first + second;
    const QByteArray whole = gzipBytes(plain);
    const QByteArray members = gzipBytes(first) + gzipBytes(second);
    // A gzip member ends with eight bytes, the checksum and then the length. Taking four away
    // leaves all the data, so both titles are read, yet the result must not count as complete. In
    // the last case it is the other way round: the gzip is whole, but the document inside stops 40
    // bytes into the second programme, within its start attribute.
    const Case cases[] = {
        {"plain", plain, {u"one"_s, u"two"_s}, true},
        {"gzip", whole, {u"one"_s, u"two"_s}, true},
        {"two members", members, {u"one"_s, u"two"_s}, true},
        {"padding after the member", whole + QByteArray(40, '\0'), {u"one"_s, u"two"_s}, true},
        {"cut inside the second member", members.left(members.size() - 30), {u"one"_s}, false},
        {"cut before the trailer", whole.left(whole.size() - 4), {u"one"_s, u"two"_s}, false},
        {"cut document", plain.left(first.size() + 40), {u"one"_s}, false},
        {"cut document, gzip", gzipBytes(plain.left(first.size() + 40)), {u"one"_s}, false},
    };
    for (const Case &c : cases) {
        for (qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(64 * 1024)}) {
            const EpgParseResult result = readInPieces(c.bytes, piece);
            EXPECT_EQ(result.complete, c.complete) << c.name << " " << piece << " " << result.error.toStdString();
            // An error text is present exactly when the result is incomplete, so callers can rely
            // on either one.
            EXPECT_EQ(result.error.isEmpty(), c.complete) << c.name << " " << piece;
            EXPECT_EQ(titlesOf(*result.guide, u"g"_s), c.titles) << c.name << " " << piece;
        }
    }
}

TEST(XmltvReader, StopsAtAnXmlErrorWithWhatWasRead)
{
    LogCapture log;
    // The second programme closes its title with a misspelt tag. It is lost because it never got
    // to its end, and the well-formed third one is lost because nothing is read after the error.
    const QByteArray doc = tv(programme("a", "20240301120000 +0000", "20240301130000 +0000", "<title>kept</title>")
                              + "<programme channel=\"a\" start=\"20240301130000 +0000\" stop=\"20240301140000 +0000\"><title>x</titel>"
                              + programme("a", "20240301140000 +0000", "20240301150000 +0000", "<title>after</title>"));
    const EpgParseResult result = XmltvReader::readBytes(doc, kNow);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.error.startsWith(u"XML Parse Error: mismatched tag"_s)) << result.error.toStdString();
    EXPECT_TRUE(log.contains(u"XML Parse Error: mismatched tag"_s));
    EXPECT_EQ(titlesOf(*result.guide, u"a"_s), QStringList{u"kept"_s});

    // No input at all is not a complete guide either, but there is still an empty guide object to
    // ask.
    const EpgParseResult empty = XmltvReader::readBytes({}, kNow);
    EXPECT_FALSE(empty.complete);
    EXPECT_TRUE(empty.guide->isEmpty());
}

TEST(XmltvReader, LoadsNoExternalEntityAndStopsAnEntityBomb)
{
    // The external entity names a file that exists among the fixtures, so loading it would leave
    // visible text in the title instead of failing quietly.
    const QByteArray outside = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY secret SYSTEM \"file://" TIVALO_FIXTURES_DIR
                               "/xmltv/html_entities.xml\"><!ENTITY inside \"in\">]>\n<tv>"
        + programme("a", "20240301120000 +0000", "20240301130000 +0000", "<title>[&secret;|&inside;]</title>") + "</tv>";
    const EpgParseResult read = XmltvReader::readBytes(outside, kNow);
    // The external entity contributes nothing between the bracket and the bar, while the one
    // defined inside the document is still replaced, so entities are not simply switched off.
    EXPECT_EQ(titlesOf(*read.guide, u"a"_s), QStringList{u"[|in]"_s});

    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxx\">";
    // Each level refers to the one below ten times. Starting from 20 characters, a1 stands for 200
    // and a11 for 20 times 10 to the 11th, two million million characters, from a document of
    // about a kilobyte.
    for (int i = 1; i < 12; ++i) {
        bomb += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&a" + QByteArray::number(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]>\n<tv>" + programme("a", "20240301120000 +0000", "20240301130000 +0000", "<title>&a11;</title>") + "</tv>";
    const EpgParseResult stopped = XmltvReader::readBytes(bomb, kNow);
    EXPECT_FALSE(stopped.complete);
    // The only programme was still having its title expanded when reading stopped, so nothing of
    // it may be in the guide.
    EXPECT_TRUE(stopped.guide->isEmpty());
    EXPECT_TRUE(stopped.error.startsWith(u"XML Parse Error: "_s)) << stopped.error.toStdString();
}

TEST(XmltvReader, HoldsEachTextAndCountToItsLimit)
{
    // The two ids sit on either side of the limit of 256. The longer one is not shortened, since a
    // cut id could match another channel; its channel and its programme are dropped.
    const QByteArray longId(257, 'i');
    const QByteArray idAtLimit(256, 'k');
    QByteArray names;
    for (int i = 0; i < 40; ++i)
        names += "<display-name>n" + QByteArray::number(i) + "</display-name>";
    // The limits count in different units. A display name holds 256 characters: 255 letters and
    // the emoji just fit, although the emoji takes four bytes in UTF-8 and two units in a QString.
    // The title is measured in UTF-8 bytes, where 1023 letters and the two bytes of "é" make 1025
    // and pass 1024.
    const QByteArray doc = tv(
        "<channel id=\"many\">" + names + "</channel>\n"
        "<channel id=\"long\"><display-name>" + QByteArray(300, 'N') + "</display-name><display-name>"
        + QByteArray(255, 'M') + "\xF0\x9F\x98\x80" + "tail</display-name></channel>\n"
        "<channel id=\"" + longId + "\"><display-name>dropped</display-name></channel>\n"
        + programme("a", "20240301120000 +0000", "20240301130000 +0000",
                    "<title>" + QByteArray(1023, 'T') + "\xC3\xA9" + "tail</title><desc>" + QByteArray(20000, 'D') + "</desc>")
        + programme(longId.constData(), "20240301120000 +0000", "20240301130000 +0000")
        + programme(idAtLimit.constData(), "20240301120000 +0000", "20240301130000 +0000"));
    const EpgParseResult result = XmltvReader::readBytes(doc, kNow);
    ASSERT_TRUE(result.complete);
    const QList<EpgProgram> list = result.guide->programmes(u"a"_s);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].title, QString(1023, u'T')); // "é" would pass 1 KiB: cut before it
    EXPECT_EQ(list[0].description, QString(16 * 1024, u'D'));
    // Of n0 to n39 the first 32 are kept, hence n31 as the last; the channel itself stays.
    EXPECT_EQ(result.guide->displayNames(u"many"_s).size(), 32);
    EXPECT_EQ(result.guide->displayNames(u"many"_s).last(), u"n31"_s);
    EXPECT_EQ(result.guide->displayNames(u"long"_s),
              (QStringList{QString(256, u'N'), QString(255, u'M') + u"\U0001F600"_s}));
    // Only "many" and "long" have names; the channel with the id of 257 letters left none behind.
    EXPECT_EQ(result.guide->displayNames().size(), 2);
    EXPECT_EQ(result.guide->channelIds(), (QStringList{u"a"_s, QString::fromLatin1(idAtLimit)}));
}

TEST(XmltvReader, StopsAtTheByteLimitsWithALogLine)
{
    // Four MiB of blanks separate the programmes, so a limit of 1 MiB always falls between them:
    // the first is read, the second is not.
    const QByteArray doc = tv(programme("a", "20240301120000 +0000", "20240301130000 +0000") + QByteArray(4 << 20, ' ')
                              + programme("a", "20240301130000 +0000", "20240301140000 +0000"));
    const QByteArray packed = gzipBytes(doc);
    // Makes sure the packed document fits into one piece. The limit then has to take effect while
    // a single feed is being inflated, not between two feeds.
    ASSERT_LT(packed.size(), 64 * 1024);
    struct Case {
        const char *name;
        QByteArray bytes;
        XmltvLimits limits;
        QString logged;
    };
    // The two limits measure different things: one the bytes as they come in, the other the XML
    // after inflating. For plain input both can apply, which is why the plain document is tried
    // with each.
    XmltvLimits downloaded;
    downloaded.maxDownloadBytes = 1 << 20;
    XmltvLimits inflated;
    inflated.maxDocumentBytes = 1 << 20;
    const Case cases[] = {
        {"plain bytes", doc, downloaded, u"1048576"_s},
        {"inflated bytes", packed, inflated, u"1048576"_s},
        {"plain document", doc, inflated, u"1048576"_s},
    };
    for (const Case &c : cases) {
        LogCapture log;
        const EpgParseResult result = readInPieces(c.bytes, 64 * 1024, c.limits);
        EXPECT_FALSE(result.complete) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        // The reader may go past the limit by at most one piece of 64 KiB, but not by the
        // remaining three MiB.
        EXPECT_LE(result.documentBytes, (1 << 20) + 64 * 1024) << c.name;
        EXPECT_EQ(titlesOf(*result.guide, u"a"_s), QStringList{u"T"_s}) << c.name;
    }
}

// One piece of markup longer than the limit (the XML reader would scan it again with every
// piece of input) ends the reading with what came before it; long text between tags, or a
// long piece under the limit, does not.
TEST(XmltvReader, StopsAtAnOverlongPieceOfMarkupWithALogLine)
{
    const QByteArray first = programme("a", "20240301120000 +0000", "20240301130000 +0000");
    const QByteArray second = programme("a", "20240301130000 +0000", "20240301140000 +0000", "<title>U</title>");
    // Twice the limit of 1048576 bytes that the log line names; the next one is half of it. Fed in
    // pieces of 64 KiB, the long one spans more than 32 pieces.
    const QByteArray overlong(2 << 20, 'x');
    const QByteArray under(512 * 1024, 'x');
    struct Case {
        const char *name;
        QByteArray between; // what stands between the two programmes
        bool stops;
    };
    // The first four put the excess inside one piece of markup, which cannot be finished before
    // its closing bracket arrives. The last two put it between tags, where text can be taken bit
    // by bit. The description belongs to channel b, so the titles compared for channel a stay the
    // same.
    const Case cases[] = {
        {"attribute", "<x a=\"" + overlong + "\"/>", true},
        {"element name", "<x" + overlong + "/>", true},
        {"comment", "<!--" + overlong + "-->", true},
        {"processing instruction", "<?x " + overlong + "?>", true},
        {"attribute under the limit", "<x a=\"" + under + "\"/>", false},
        {"text", "<x>" + overlong + "</x>", false},
        {"description", programme("b", "20240301120000 +0000", "20240301130000 +0000", "<desc>" + overlong + "</desc>"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const EpgParseResult result = readInPieces(tv(first + c.between + second), 64 * 1024);
        EXPECT_EQ(result.complete, !c.stops);
        // Checked in both directions: the line has to appear when reading stops and must be absent
        // when it does not.
        EXPECT_EQ(log.contains(u"1048576 bayttan uzun bir XML öğesi"_s), c.stops);
        EXPECT_EQ(titlesOf(*result.guide, u"a"_s), c.stops ? QStringList{u"T"_s} : (QStringList{u"T"_s, u"U"_s}));
    }
}

TEST(XmltvReader, ReadsThePublicSamples)
{
    // Each sample carries its own time, since its programmes would fall outside the window at any
    // other date. The two channel counts can differ: one counts channels that have kept
    // programmes, the other channels that have names, as with jellyfin_schedulesdirect.xml, which
    // has 1 and 2.
    struct Case {
        const char *file;
        qint64 now;
        qsizetype programmes;
        int channels;
        int namedChannels;
    };
    const Case cases[] = {
        {"iptvorg-epg_energeek.cl.xml", 1669784400000, 294, 5, 5},
        {"iptvorg-epg_epg.iptvx.one.xml", 1758588300000, 139, 1, 1},
        {"iptvorg-epg_epg.iptvx.one.xml.gz", 1758588300000, 139, 1, 1},
        {"iptvorg-epg_epg.tmacaraibes.com.xml", 1777874400000, 63, 1, 1},
        {"iptvorg-epg_epgshare01.online.xml", 1739062800000, 203, 2, 2},
        {"iptvorg-epg_epgshare01.online.xml.gz", 1739062800000, 203, 2, 2},
        {"iptvorg-epg_hoy.tv_NOT_XMLTV.xml", 1726227000000, 0, 0, 0},
        {"iptvorg-epg_makrodigitaltelevision.com.xml", 1739804400000, 66, 1, 1},
        {"iptvorg-epg_nzxmltv.com.xml", 1700656200000, 2, 1, 1},
        {"iptvorg-epg_test_gzip_guide.xml.gz", 1666333860000, 3, 3, 3},
        {"iptvorg-epg_test_multilang.guide.xml", 1666333800000, 4, 2, 2},
        {"iptvorg-epg_test_multiple_channels.guide.xml", 1666333800000, 12, 5, 6}, // Channel3.us is listed twice
        {"iptvorg-epg_test_workers_load_guide.xml", 1770962400000, 27, 1, 1},
        {"iptvorg-epg_vantagetv.ee.xml", 1769479260000, 89, 3, 3},
        {"iptvorg-epg_x1co.com.br.xml", 1777902170000, 91, 1, 1},
        {"jellyfin_MultilanguageData.xml", 1448625600000, 2, 1, 1},
        {"jellyfin_UK_Data.xml", 1448611200000, 617, 5, 5},
        {"jellyfin_custom.xml", 1596078000000, 1, 1, 1},
        {"jellyfin_schedulesdirect.xml", 1596074400000, 2, 1, 2},
        {"latin1_accents.xml", kNow, 1, 1, 1},
        {"windows1252_quotes.xml", kNow, 1, 1, 1},
        {"utf16le_bom.xml", kNow, 1, 1, 1},
        {"html_entities.xml", kNow, 1, 1, 1},
    };
    for (const Case &c : cases) {
        const EpgParseResult result =
            XmltvReader::readFile(QStringLiteral(TIVALO_FIXTURES_DIR "/xmltv/") + QString::fromLatin1(c.file), c.now);
        // A well-formed file that holds no programmes also counts as complete; the sample marked
        // NOT_XMLTV is expected to give an empty guide without an error.
        EXPECT_TRUE(result.complete) << c.file << " " << result.error.toStdString();
        EXPECT_EQ(result.guide->programmeCount(), c.programmes) << c.file;
        EXPECT_EQ(result.guide->channelCount(), c.channels) << c.file;
        EXPECT_EQ(result.guide->displayNames().size(), c.namedChannels) << c.file;
    }

    // Returns only the guide, as the loop above has already checked that these files are read
    // completely.
    auto read = [](const char *file, qint64 now) {
        return XmltvReader::readFile(QStringLiteral(TIVALO_FIXTURES_DIR "/xmltv/") + QString::fromLatin1(file), now).guide;
    };
    const auto latin1 = read("latin1_accents.xml", kNow);
    // value(0) yields a default programme if the list is empty, so a missing programme shows up as
    // a failed comparison and not as an access out of range.
    EXPECT_EQ(latin1->programmes(u"a.fr"_s).value(0).title, u"Café über Ça"_s);
    EXPECT_EQ(latin1->displayNames(u"a.fr"_s), QStringList{u"Télé Ñ"_s});
    const auto windows = read("windows1252_quotes.xml", kNow);
    EXPECT_EQ(windows->programmes(u"a.fr"_s).value(0).title, u"\u201CQuoted\u201D \u2013 title"_s);
    const auto utf16 = read("utf16le_bom.xml", kNow);
    EXPECT_EQ(utf16->programmes(u"a.fr"_s).value(0).title, u"Gündem 𝄞"_s);
    EXPECT_EQ(utf16->displayNames(u"a.fr"_s), QStringList{u"Kanal Şok"_s});
    const auto entities = read("html_entities.xml", kNow);
    const EpgProgram mended = entities->programmes(u"tom&jerry.us"_s).value(0);
    EXPECT_EQ(mended.title, u"Café – Fish & Chips & more"_s);
    // The text shows mended ampersands next to an &nbsp; that stays literal, so entities are
    // replaced in some places of the description and left alone in others.
    EXPECT_EQ(mended.description, u"Raw & <b>bold</b> &nbsp; and AT&T"_s);
    EXPECT_EQ(entities->displayNames(u"tom&jerry.us"_s), QStringList{u"Tom & Jerry\u00A0TV"_s});
    // The UK sample declares ISO-8859-1 but carries UTF-8: its letters stay what they were.
    const auto uk = read("jellyfin_UK_Data.xml", 1448611200000);
    // The sample's description holds the replacement character U+FFFD itself, stored as the UTF-8
    // bytes EF BF BD. Read as the declared ISO-8859-1 they would turn into the three letters
    // looked for below.
    bool sawPound = false;
    for (const QString &id : uk->channelIds()) {
        for (const EpgProgram &p : uk->programmes(id)) {
            EXPECT_FALSE(p.description.contains(u"ï¿½"_s));
            sawPound = sawPound || p.description.contains(u"\uFFFD500,000"_s);
        }
    }
    // Without this the loop would also pass if the descriptions were empty or the passage had
    // never been reached.
    EXPECT_TRUE(sawPound);
    // The gzip copy reads to the same guide as the plain one.
    const auto plain = read("iptvorg-epg_epg.iptvx.one.xml", 1758588300000);
    const auto packed = read("iptvorg-epg_epg.iptvx.one.xml.gz", 1758588300000);
    // Stops the test if the channels differ, since the loop looks up each id of the plain guide in
    // both.
    ASSERT_EQ(plain->channelIds(), packed->channelIds());
    for (const QString &id : plain->channelIds()) {
        const QList<EpgProgram> a = plain->programmes(id);
        const QList<EpgProgram> b = packed->programmes(id);
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].title, b[i].title);
            EXPECT_EQ(a[i].startMs, b[i].startMs);
        }
        EXPECT_FALSE(a.isEmpty() || a[0].title.isEmpty());
    }
}
