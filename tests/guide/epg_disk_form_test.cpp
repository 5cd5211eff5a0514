#include "guide/epg_disk_form.h"

#include "guide/xmltv_reader.h"
#include "platform/json.h"

#include <QBuffer>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDiskNow = 1'709'294'400'000; // 2024-03-01 12:00 UTC

QByteArray diskFormOf(const EpgGuideStore &guide)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(EpgDiskForm::write(guide, out));
    return out.data();
}

std::shared_ptr<const EpgGuideStore> storeFrom(const QByteArray &xml) { return XmltvReader::readBytes(xml, kDiskNow).guide; }

const QByteArray kTrickyGuide = "<tv><channel id=\"a.tr\"><display-name>Ałfa \"1\"</display-name></channel>"
                                "<channel id=\"names-only\"><display-name>Nobody</display-name></channel>"
                                "<programme channel=\"a.tr\" start=\"20240301110000 +0000\" stop=\"20240301120000 +0000\">"
                                "<title>Haber\\ler &amp; \"Gündem\"</title><desc>line1\nline2\ttab</desc></programme>"
                                "<programme channel=\"a.tr\" start=\"20240301120000 +0000\" stop=\"20240301130000 +0000\">"
                                "<title>Sonraki</title></programme></tv>";

} // namespace

TEST(EpgDiskForm, WritesTheCompactFormAndReadsItBackUnchanged)
{
    const auto store = storeFrom(kTrickyGuide);
    const QByteArray form = diskFormOf(*store);
    // The documented shape, checked by the program's strict JSON reader.
    const QCborMap parsed = Json::parse(form).toMap();
    EXPECT_EQ(parsed.keys().size(), 2);
    EXPECT_EQ(parsed.value(u"c"_s).toMap().value(u"a.tr"_s).toArray().at(0).toArray().at(0).toString(),
              u"Haber\\ler & \"Gündem\""_s);
    EXPECT_EQ(parsed.value(u"c"_s).toMap().value(u"a.tr"_s).toArray().at(0).toArray().at(2).toInteger(),
              kDiskNow - 3600 * 1000);
    // Names only of channels that have programmes.
    EXPECT_EQ(Json::write(parsed.value(u"n"_s)), QByteArray("{\"a.tr\":[\"Ałfa \\\"1\\\"\"]}"));
    EXPECT_FALSE(form.contains('\n')); // compact: the newline inside the description is escaped

    const EpgParseResult back = EpgDiskForm::decode(form, kDiskNow);
    EXPECT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_FALSE(back.complete);
    EXPECT_EQ(back.guide->programmes(u"a.tr"_s), store->programmes(u"a.tr"_s));
    EXPECT_EQ(back.guide->displayNames(u"a.tr"_s), QStringList{u"Ałfa \"1\""_s});
}

// Programmes whose end the reader took from the next programme's start, and times written
// without seconds, are stored and read back like any others.
TEST(EpgDiskForm, KeepsTheEndsTheReaderFoundForProgrammesWithoutStop)
{
    const auto store = storeFrom("<tv><channel id=\"a\"><display-name>A</display-name></channel>"
                                 "<programme channel=\"a\" start=\"202403011100 +0000\"><title>One</title>"
                                 "</programme><programme channel=\"a\" start=\"202403011130 +0000\">"
                                 "<title>Two</title><desc>d</desc></programme>"
                                 "<programme channel=\"a\" start=\"20240301120000 +0000\" stop=\"202403011300\">"
                                 "<title>Three</title></programme></tv>");
    const QList<EpgProgram> read = store->programmes(u"a"_s);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].endMs, kDiskNow - 1800 * 1000);
    EXPECT_EQ(read[1].endMs, kDiskNow);
    EXPECT_EQ(read[2].endMs, kDiskNow + 3600 * 1000);
    const QByteArray form = diskFormOf(*store);
    for (const EpgParseResult &back : {EpgDiskForm::decode(form, kDiskNow), EpgDiskForm::decodeJson(form, kDiskNow)}) {
        EXPECT_TRUE(back.error.isEmpty()) << back.error.toStdString();
        EXPECT_EQ(back.guide->programmes(u"a"_s), read);
        EXPECT_EQ(back.guide->displayNames(u"a"_s), QStringList{u"A"_s});
    }
}

TEST(EpgDiskForm, KeepsWhatCameBeforeAFaultAndOnlyTheWindow)
{
    const qint64 in = kDiskNow;
    const qint64 old = kDiskNow - 30 * 3600 * 1000;
    struct Case {
        const char *name;
        QByteArray text;
        int programmes;
        bool fault;
    };
    const QByteArray good = "[\"A\",\"\"," + QByteArray::number(in) + "," + QByteArray::number(in + 1000) + "]";
    const Case cases[] = {
        {"whole", "{\"c\":{\"x\":[" + good + "," + good + "]},\"n\":{\"x\":[\"X\",7]}}", 2, false},
        {"outside the window", "{\"c\":{\"x\":[[\"A\",\"\"," + QByteArray::number(old) + "," + QByteArray::number(old + 1000) + "]]}}", 0, false},
        {"null members", "{\"c\":null,\"n\":null}", 0, false},
        {"a word for a time", "{\"c\":{\"x\":[" + good + ",[\"A\",\"\",\"soon\",1]]}}", 1, true},
        {"three elements", "{\"c\":{\"x\":[" + good + ",[\"A\",\"\",1]]}}", 1, true},
        // The JSON reader checks the brackets first: a cut file gives nothing, hence atomic writes.
        {"cut", "{\"c\":{\"x\":[" + good + ",[\"A\",\"", 0, true},
        {"a list", "[1]", 0, true},
        {"not JSON", "EPG", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EpgParseResult result = EpgDiskForm::decode(c.text, kDiskNow);
        EXPECT_EQ(result.guide->programmeCount(), c.programmes);
        EXPECT_EQ(!result.error.isEmpty(), c.fault) << result.error.toStdString();
    }
    EXPECT_EQ(EpgDiskForm::decode(cases[0].text, kDiskNow).guide->displayNames(u"x"_s), (QStringList{u"X"_s, u"7"_s}));
}

// A programme reads the same however its array is written: the writer's compact form, or any
// other JSON a hand edit may leave (white space, escapes, numbers written otherwise, more
// elements); what is not a programme of four elements with whole-number times is a fault.
TEST(EpgDiskForm, ReadsEveryWayOfWritingAProgramme)
{
    const QByteArray start = QByteArray::number(kDiskNow);
    const QByteArray end = QByteArray::number(kDiskNow + 60'000);
    struct Case {
        const char *name;
        QByteArray programme;
        const char *title; // null: a fault
        const char *description = "";
        qint64 startMs = kDiskNow;
        qint64 endMs = kDiskNow + 60'000;
    };
    const Case cases[] = {
        {"compact", "[\"Haber\",\"Gündem\"," + start + "," + end + "]", "Haber", "Gündem"},
        {"white space", " [ \"Haber\" ,\n\"Gündem\" ,\t" + start + " , " + end + " ] ", "Haber", "Gündem"},
        {"escapes", "[\"A \\\"B\\\"\",\"c\\\\d\\n\\u00e7\"," + start + "," + end + "]", "A \"B\"", "c\\d\nç"},
        {"a quote in the description only", "[\"T\",\"say \\\"hi\\\"\"," + start + "," + end + "]", "T", "say \"hi\""},
        // Texts are looked at sixteen bytes at a time: quotes and escapes at and past the first
        // sixteen, and a text that ends where the element does.
        {"long texts", "[\"0123456789abcdef0123456789\",\"" + QByteArray(47, 'd') + "\"," + start + "," + end + "]",
         "0123456789abcdef0123456789", "ddddddddddddddddddddddddddddddddddddddddddddddd"},
        {"an escape past sixteen bytes", "[\"0123456789abcdef\\\"q\",\"0123456789abcdefghij\\\\\"," + start + "," + end + "]",
         "0123456789abcdef\"q", "0123456789abcdefghij\\"},
        {"a fifth element", "[\"T\",\"\"," + start + "," + end + ",{\"x\":[1]}]", "T"},
        {"an empty title", "[\"\",\"d\"," + start + "," + end + "]", "Bilinmeyen Program", "d"},
        {"a negative start", "[\"T\",\"\",-5," + end + "]", "T", "", -5},
        {"minus zero", "[\"T\",\"\",-0," + end + "]", "T", "", 0},
        {"nineteen digits", "[\"T\",\"\"," + start + ",1000000000000000000]", "T", "", kDiskNow, 1'000'000'000'000'000'000},
        {"an exponent", "[\"T\",\"\"," + start + ",1e3]", nullptr},
        {"a fraction", "[\"T\",\"\"," + start + "," + end + ".5]", nullptr},
        {"a leading zero", "[\"T\",\"\",0" + start + "," + end + "]", nullptr},
        {"beyond 64 bits", "[\"T\",\"\"," + start + ",99999999999999999999]", nullptr},
        {"a time as text", "[\"T\",\"\",\"" + start + "\"," + end + "]", nullptr},
        {"a number for a title", "[7,\"\"," + start + "," + end + "]", nullptr},
        {"three elements", "[\"T\",\"\"," + start + "]", nullptr},
        {"not an array", "{\"t\":\"T\"}", nullptr},
        {"a missing comma", "[\"T\" \"\"," + start + "," + end + "]", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two programmes of one channel around the case, so a fault shows what came before it.
        const QByteArray before = "[\"Before\",\"\"," + start + "," + end + "]";
        const QByteArray text = "{\"c\":{\"x\":[" + before + "," + c.programme + "]}}";
        const EpgParseResult result = EpgDiskForm::decode(text, kDiskNow);
        if (!c.title) {
            EXPECT_FALSE(result.error.isEmpty());
            EXPECT_EQ(result.guide->programmeCount(), 1);
            continue;
        }
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        const QList<EpgProgram> programmes = result.guide->programmes(u"x"_s);
        ASSERT_EQ(programmes.size(), 2);
        const EpgProgram &read = programmes[0].title == u"Before"_s ? programmes[1] : programmes[0];
        EXPECT_EQ(read.title, QString::fromUtf8(c.title));
        EXPECT_EQ(read.description, QString::fromUtf8(c.description));
        EXPECT_EQ(read.startMs, c.startMs);
        EXPECT_EQ(read.endMs, c.endMs);
    }
}

TEST(EpgDiskForm, ReplacesAFileOnlyWhenTheNewOneIsWhole)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(u"epg_cache_v2_1.json"_s);
    const auto store = storeFrom(kTrickyGuide);
    ASSERT_FALSE(EpgDiskForm::writeFile(*store, path));
    EXPECT_EQ(EpgDiskForm::decodeFile(path, kDiskNow).guide->programmeCount(), 2);
    // A folder that cannot take the new file keeps the old one untouched.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto other = storeFrom("<tv><programme channel=\"z\" start=\"20240301110000 +0000\" stop=\"20240301120000 +0000\">"
                                 "<title>Z</title></programme></tv>");
    const bool refused = EpgDiskForm::writeFile(*other, path).has_value();
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (refused) { // root may write anyway
        EXPECT_EQ(EpgDiskForm::decodeFile(path, kDiskNow).guide->channelIds(), QStringList{u"a.tr"_s});
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"epg_cache_v2_1.json"_s});
}

namespace {

void expectSameGuide(const EpgGuideStore &a, const EpgGuideStore &b)
{
    EXPECT_EQ(a.channelIds(), b.channelIds());
    for (const QString &id : a.channelIds())
        EXPECT_EQ(a.programmes(id), b.programmes(id)) << id.toStdString();
    EXPECT_EQ(a.displayNames(), b.displayNames());
}

} // namespace

// The writer's own form is read straight from its bytes; that reader takes only texts it can
// check in full and gives for them the very guide the JSON reader gives; anything else (a cut
// or damaged file, any other way of writing JSON) goes to the JSON reader whole.
TEST(EpgDiskForm, ReadsTheWritersFormStraightAndAsTheJsonReaderDoes)
{
    const QByteArray in = QByteArray::number(kDiskNow);
    const QByteArray later = QByteArray::number(kDiskNow + 60'000);
    auto programme = [&](const QByteArray &title, const QByteArray &description, const QByteArray &start = {},
                         const QByteArray &end = {}) -> QByteArray {
        return "[\"" + title + "\",\"" + description + "\"," + (start.isEmpty() ? in : start) + "," +
               (end.isEmpty() ? later : end) + "]";
    };
    auto guide = [](const QByteArray &programmes, const QByteArray &names = "{}") -> QByteArray {
        return "{\"c\":{\"x\":[" + programmes + "]},\"n\":" + names + "}";
    };
    const QByteArray written = diskFormOf(*storeFrom(kTrickyGuide));
    struct Case {
        const char *name;
        QByteArray text;
        bool takes; // the writer's-form reader reads it
    };
    const Case cases[] = {
        {"the writer's output", written, true},
        {"every JSON escape", guide(programme("\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t", "\\u0000\\u001f\\u00E7\\u07ff\\u0800\\uffff")),
         true},
        {"escapes in ids and names", "{\"c\":{\"a\\\"\\u00e7\":[" + programme("T", "") + "]},\"n\":{\"a\\\"\\u00e7\":[\"N\\t \",\" \"]}}",
         true},
        // Quotes and escapes on either side of the thirty-two bytes looked at at once.
        {"texts around thirty-two bytes", guide(programme(QByteArray(31, 't') + "\\\"", QByteArray(32, 'd')) + "," +
                                                programme(QByteArray(33, 'u'), QByteArray(30, 'e') + "\\n" + QByteArray(40, 'f'))),
         true},
        {"raw UTF-8 of two, three and four bytes", guide(programme("Gündem ış", "€ 😀"), "{\"x\":[\"Kanal Ş\"]}"), true},
        {"a raw delete", guide(programme("A\x7f", "")), true},
        {"eighteen-digit times", guide(programme("T", "", "-999999999999999999", "999999999999999999")), true},
        // Times of thirteen digits, as today's are, are read two at once; any other form one by one.
        {"times of thirteen digits beside others",
         guide(programme("T", "", in, later + "0") + "," + programme("T", "", in.mid(1), later) + "," +
               programme("T", "", "-" + in, later) + "," + programme("T", "", "9999999999999", "1000000000000")),
         true},
        {"a letter in a time of thirteen digits", guide(programme("T", "", in, later.left(12) + "a")), false},
        {"a leading zero in the second time of thirteen digits", guide(programme("T", "", in, "0" + later.mid(1))), false},
        {"zero and minus zero", guide(programme("T", "", "-0", "0")), true},
        {"an empty title", guide(programme("", "d")), true},
        {"a channel repeated, a name repeated, empty lists",
         "{\"c\":{\"x\":[" + programme("A", "") + "],\"y\":[],\"x\":[" + programme("B", "") + "]},\"n\":{\"x\":[\"X\",\"X\"],\"y\":[]}}",
         true},
        {"no names member", "{\"c\":{\"x\":[" + programme("A", "") + "]}}", true},
        {"an escaped surrogate pair", guide(programme("\\ud83d\\ude00", "")), false},
        {"a lone escaped surrogate", guide(programme("\\udc00", "")), false},
        {"an unknown escape", guide(programme("A\\x", "")), false},
        {"a bad hex digit", guide(programme("A\\u00g1", "")), false},
        {"broken UTF-8", guide(programme("A\xc0\xaf", "\x80")), false},
        // UTF-8 is judged up to where the scan of a text stops, and across the edges of the
        // sixty-four bytes it looks at at once.
        {"characters across the edges of a text's blocks",
         guide(programme(QByteArray(62, 'a') + "€", QByteArray(63, 'b') + "ü" + QByteArray(61, 'c') + "😀 Ş"),
               "{\"x\":[\"" + QByteArray(63, 'n') + "ı\"]}"),
         true},
        {"a non-ASCII text after a text of ASCII in the same block", guide(programme("ok", "Gündem")), true},
        // A title and its description are found in one pass: the title's end and the comma and
        // quote after it on either side of a block's edge.
        {"a title's end around a block's edge",
         guide(programme(QByteArray(61, 'a'), "ü" + QByteArray(10, 'd')) + "," + programme(QByteArray(60, 'a') + "ç", "é") + "," +
               programme(QByteArray(62, 'a'), "ş") + "," + programme(QByteArray(63, 'a'), "ı") + "," +
               programme(QByteArray(64, 'a') + "ğ", "") + "," + programme("", QByteArray(70, 'd') + "ö")),
         true},
        {"a fault in a description in its title's block", guide(programme("Gündem", "a\x80")), false},
        {"a fault after the comma and quote across a block's edge", guide(programme(QByteArray(62, 'a'), "\x80")), false},
        {"a lead byte cut by a title's quote at a block's edge", guide(programme(QByteArray(60, 'a') + "\xc3", "b")), false},
        {"a lead byte ending a title, its continuation opening the description", guide(programme("A\xc3", "\xa7")), false},
        {"a space after a title", "{\"c\":{\"x\":[[\"A\" ,\"d\"," + in + "," + later + "]]}}", false},
        {"a lead byte cut by the closing quote", guide(programme("A\xc3", "")), false},
        {"three bytes cut to two by the closing quote", guide(programme("T", "\xe2\x82")), false},
        {"four bytes cut by an escape", guide(programme("\xf0\x9f\\n", "")), false},
        {"a continuation after ASCII", guide(programme("A\x80" "b", "")), false},
        {"an overlong form of two bytes", guide(programme("\xc1\xbf", "")), false},
        {"an overlong form of three bytes", guide(programme("\xe0\x9f\xbf", "")), false},
        {"an overlong form of four bytes", guide(programme("\xf0\x8f\xbf\xbf", "")), false},
        {"a surrogate written out", guide(programme("\xed\xa0\x80", "")), false},
        {"a character above U+10FFFF", guide(programme("\xf4\x90\x80\x80", "")), false},
        {"a byte that starts no character", guide(programme("\xf8\x88\x80\x80\x80", "")), false},
        {"a sequence cut at a block's edge", guide(programme(QByteArray(63, 'a') + "\xe2\x82" "b", "")), false},
        {"a lead byte last in its block, ASCII after it", guide(programme(QByteArray(63, 'a') + "\xc3" + QByteArray(70, 'b'), "")),
         false},
        {"a lead byte last in its block, the quote after it", guide(programme(QByteArray(63, 'a') + "\xc3", "")), false},
        {"a continuation first in its block", guide(programme(QByteArray(64, 'a') + "\x80", "")), false},
        {"a fault in a third block", guide(programme("", QByteArray(100, 'a') + "ü" + QByteArray(40, 'b') + "\xff")), false},
        {"a fault after an escape", guide(programme("A\\n\xc3", "")), false},
        {"a fault in a channel id", "{\"c\":{\"x\xc3\":[" + programme("A", "") + "]}}", false},
        {"a fault in a name", guide(programme("A", ""), "{\"x\":[\"N\xe2\x82\"]}"), false},
        {"a non-ASCII byte between elements", "{\"c\":{\"x\":[" + programme("A", "") + "]},\xc3\xa7\"n\":{}}", false},
        {"a lone lead byte after the root", guide(programme("A", "")) + "\xc3", false},
        {"a raw control character", guide(programme("A\x01", "")), false},
        {"nineteen digits", guide(programme("T", "", in, "1000000000000000000")), false},
        {"a leading zero", guide(programme("T", "", "0" + in)), false},
        {"a plus sign", guide(programme("T", "", "+" + in)), false},
        {"an exponent", guide(programme("T", "", in, "1e3")), false},
        {"white space", "{\"c\":{\"x\":[" + programme("A", "") + "]}, \"n\":{}}", false},
        {"a space after the root", guide(programme("A", "")) + " ", false},
        {"a word after the root", guide(programme("A", "")) + "x", false},
        {"names first", "{\"n\":{\"x\":[\"X\"]},\"c\":{\"x\":[" + programme("A", "") + "]}}", false},
        {"a number among names", guide(programme("A", ""), "{\"x\":[\"X\",7]}"), false},
        {"null members", "{\"c\":null,\"n\":null}", false},
        {"a fifth element", guide(programme("A", "").chopped(1) + ",1]"), false},
        {"a cut file", written.first(written.size() - 1), false},
        {"a file cut inside a text", written.first(written.indexOf("Gündem") + 2), false},
        {"a file cut inside a time", written.first(written.indexOf(QByteArray::number(kDiskNow - 3600 * 1000)) + 5), false},
        {"a file cut inside an escape", written.first(written.indexOf("\\n") + 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<EpgParseResult> compact = EpgDiskForm::decodeCompact(c.text, kDiskNow);
        const EpgParseResult json = EpgDiskForm::decodeJson(c.text, kDiskNow);
        const EpgParseResult read = EpgDiskForm::decode(c.text, kDiskNow);
        ASSERT_EQ(compact.has_value(), c.takes);
        if (compact) {
            EXPECT_TRUE(json.error.isEmpty()) << json.error.toStdString();
            EXPECT_TRUE(compact->error.isEmpty());
            expectSameGuide(*compact->guide, *json.guide);
        }
        // What decode gives is the one reader's answer or the other's, whole.
        expectSameGuide(*read.guide, *json.guide);
        EXPECT_EQ(read.error, json.error);
    }
}

// The bytes after a file's end in its buffer are none of the file's: bytes there that are no
// UTF-8 do not turn the straight reader away.
TEST(EpgDiskForm, JudgesNoBytePastTheFilesEnd)
{
    const QByteArray written = diskFormOf(*storeFrom(kTrickyGuide));
    QByteArray bytes = written + QByteArray(256, '\xff');
    bytes.truncate(written.size());
    ASSERT_EQ(bytes, written);
    const std::optional<EpgParseResult> read = EpgDiskForm::decodeCompact(bytes, kDiskNow);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->guide->programmeCount(), 2);
    EXPECT_EQ(read->guide->displayNames(u"a.tr"_s), QStringList{u"Ałfa \"1\""_s});
}

// A text whose bytes begin inside their block (a front removed in place) has no room after it
// however large the block: both readers are given a padded copy, never bytes past the end.
TEST(EpgDiskForm, ReadsATextThatBeginsInsideItsBlock)
{
    const QByteArray written = diskFormOf(*storeFrom(kTrickyGuide));
    for (const QByteArray &tail : {written, QByteArray(written + " ")}) { // the writer's form, and one for the JSON reader
        QByteArray bytes = QByteArray(4096, ' ') + tail;
        bytes.squeeze();
        bytes.remove(0, 4096);
        ASSERT_EQ(bytes, tail);
        const EpgParseResult read = EpgDiskForm::decode(bytes, kDiskNow);
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.guide->programmeCount(), 2);
    }
}
