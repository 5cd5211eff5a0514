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
