/*
 * Runs the guide service end to end against a local HTTP server, a temporary folder and a
 * hand-driven clock and scheduler. A test routes a generated XMLTV document, loads it through the
 * fixture, then checks the returned guide, the request count, the files in the support folder or
 * the lookup answers. Tests built on EpgLookupTest begin with a guide already installed and cover
 * corrections and lookups. A disk file may appear only after its load has returned, so a test
 * waits for it by pumping events before relying on it.
 */
#include "guide/epg_service.h"

#include "guide/epg_disk_form.h"
#include "guide/epg_guide.h"
#include "guide/xmltv_reader.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/string_hash.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/gzip_bytes.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kGuideNow = 1'709'294'400'000; // 2024-03-01 12:00 UTC
constexpr qint64 kHourMs = 3600 * 1000;

// One channel of a generated guide. Its programmes last an hour each and follow one another
// without a gap. The defaults give three, at 11:00, 12:00 and 13:00 UTC, so the second begins
// exactly at kGuideNow.
struct GuideChannel {
    QString id;
    QStringList names;
    int programmes = 3;
    qint64 firstStartMs = kGuideNow - kHourMs;
    // When empty, titles are built from the channel id, as in "b.tr 0". A prefix tells apart the
    // same channel served by two sources, as in "first 0" and "second 0".
    QString titlePrefix{};
};

// Formats in UTC, so the fixed +0000 offset is right whatever the machine's zone: kGuideNow
// becomes "20240301120000 +0000".
QByteArray xmltvTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(u"yyyyMMddHHmmss"_s).toLatin1() + " +0000";
}

// Writes the channel elements first and the programmes after them. Text goes in as it is, so ids,
// names and titles must not hold XML markup characters.
QByteArray guideXml(const QList<GuideChannel> &channels)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (const GuideChannel &channel : channels) {
        doc += "<channel id=\"" + channel.id.toUtf8() + "\">";
        for (const QString &name : channel.names)
            doc += "<display-name>" + name.toUtf8() + "</display-name>";
        doc += "</channel>\n";
    }
    for (const GuideChannel &channel : channels) {
        for (int i = 0; i < channel.programmes; ++i) {
            const qint64 start = channel.firstStartMs + i * kHourMs;
            const QString title = (channel.titlePrefix.isEmpty() ? channel.id : channel.titlePrefix) + u' '
                + QString::number(i);
            doc += "<programme channel=\"" + channel.id.toUtf8() + "\" start=\"" + xmltvTime(start) + "\" stop=\""
                + xmltvTime(start + kHourMs) + "\"><title>" + title.toUtf8() + "</title></programme>\n";
        }
    }
    return doc + "</tv>\n";
}

// Runs the event loop until the condition holds. The condition is tested before the deadline, so
// one that already holds succeeds without handling an event.
bool pumpUntil(const std::function<bool()> &done)
{
    // Twenty seconds of real time, not of the test's manual clock, so a condition that never comes
    // true ends in false instead of a hang.
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList programmeTitles(const QList<EpgProgram> &programmes)
{
    QStringList titles;
    for (const EpgProgram &programme : programmes)
        titles.append(programme.title);
    return titles;
}

// A guide host whose answers the test holds and releases.
struct HeldReplies {
    // A QPointer turns null once its reply is deleted, so a test can check before it writes again.
    QList<QPointer<HttpTestReply>> replies;
    // The handler stores the reply and sends nothing, which leaves the client waiting. It captures
    // this object by pointer, so the object must outlive requests to the route.
    HttpTestServer::Handler handler()
    {
        return [this](const HttpTestRequest &, HttpTestReply &reply) { replies.append(&reply); };
    }
};

// Gives a test its own folder, settings box, server and service. The service's time stands at
// kGuideNow until the test moves it, while network and file work runs on the real event loop.
class EpgServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        support = QDir(dir.path()).filePath(u"support"_s);
        QDir().mkpath(support);
        boxes.setHome(dir.path());
        // Opened before the service is made, because the settingsBox callback hands out whatever
        // this member holds when it is called.
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        service = make();
    }

    // Services made here share the settings box, the clock and the support folder but not their
    // memory, so a second one behaves like a restarted program.
    std::unique_ptr<EpgService> make()
    {
        EpgService::Dependencies deps;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.supportDir = [folder = support]() -> QCoro::Task<QString> { co_return folder; };
        deps.settingsBox = [this] { return settings; };
        return std::make_unique<EpgService>(std::move(deps));
    }

    QString url(const QString &path) const { return server.url(path).toString(); }
    // Takes the file name from the service itself, so the tests follow its mapping from address to
    // file.
    QString diskPath(const QString &sourceUrl) const
    {
        return QDir(support).filePath(EpgService::diskFileName(sourceUrl));
    }
    // The count grows over the whole test, so a test with several cases either compares
    // differences or gives each case its own path.
    int requestsFor(const QString &path) const
    {
        int count = 0;
        for (const HttpTestRequest &request : server.requests())
            count += request.path == path;
        return count;
    }
    // Waits for the load to end, so it suits replies that finish by themselves. A test that holds
    // a reply or moves the clock midway calls service->load and waits for the task later.
    std::shared_ptr<const EpgGuide> load(const QStringList &urls, bool force = false)
    {
        return syncWait(service->load(urls, force));
    }
    // Loads once so the source's disk file exists, then waits for the file.
    void loadAndKeep(const QString &path)
    {
        // Forced, so that neither memory nor an existing file answers in place of the server.
        ASSERT_FALSE(load({url(path)}, true)->isEmpty());
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(diskPath(url(path))); }));
    }
    // Counts the age back from the manual clock. A file just written carries the machine's own
    // time, which has no relation to the noon in 2024 that the service sees.
    void setAge(const QString &file, qint64 ageMs)
    {
        QFile f(file);
        // setFileTime needs an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(clock.epochMs() - ageMs), QFileDevice::FileModificationTime));
    }
    // Lists folders as well as files, sorted by name, so comparing with an exact list also catches
    // leftovers.
    QStringList supportEntries() const
    {
        return QDir(support).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString support;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    ManualClock clock{kGuideNow};
    // Built from the clock, which therefore has to be declared before it.
    ManualScheduler scheduler{clock};
    HttpTestServer server;
    // Declared last and so destroyed first, while the clock, scheduler and settings it was given
    // still exist.
    std::unique_ptr<EpgService> service;
};

// Both sources describe a.tr, with different titles, names and programme counts, so a merge shows
// which one won. b.tr is only in the first and c.tr only in the second.
const QList<GuideChannel> kFirstSource = {{u"a.tr"_s, {u"Alpha"_s}, 2, kGuideNow - kHourMs, u"first"_s},
                                          {u"b.tr"_s, {u"Beta"_s}, 2}};
const QList<GuideChannel> kSecondSource = {{u"a.tr"_s, {u"Alpha TV"_s, u"Alpha"_s}, 3, kGuideNow - kHourMs, u"second"_s},
                                           {u"c.tr"_s, {u"Gamma"_s}, 2}};

} // namespace

// The hash stays below 2^30, and its hex digits go into the file name: 0x2d131f5b gives
// epg_cache_v2_2d131f5b.json. The extra argument selects the older name, without the v2 part.
TEST(StringHash, MatchesTheKnownVectorAndNamesTheDiskFiles)
{
    EXPECT_EQ(StringHash::hash30(u"abc"), 0x2d131f5bu);
    EXPECT_EQ(StringHash::hash30(u""), 1u); // 0 is never an id
    EXPECT_LT(StringHash::hash30(u"http://example.com/guide.xml.gz"), 1u << 30);
    EXPECT_EQ(EpgService::diskFileName(u"abc"_s), u"epg_cache_v2_2d131f5b.json"_s);
    EXPECT_EQ(EpgService::diskFileName(u"abc"_s, true), u"epg_cache_2d131f5b.json"_s);
}

TEST_F(EpgServiceTest, MergesSourcesFirstWinsWholeAndJoinsNames)
{
    server.route("GET", u"/one.xml"_s, HttpTestResponse{.body = guideXml(kFirstSource)});
    server.route("GET", u"/two.xml.gz"_s, HttpTestResponse{.body = gzipBytes(guideXml(kSecondSource))});

    // The two blank entries must leave no trace: the loaded key checked below is just the two real
    // addresses joined by a bar.
    const std::shared_ptr<const EpgGuide> guide = load({u"  "_s, url(u"/one.xml"_s), u""_s, url(u"/two.xml.gz"_s)});
    EXPECT_EQ(guide->channelIds(), (QStringList{u"a.tr"_s, u"b.tr"_s, u"c.tr"_s}));
    // The first source's list whole: two programmes, never the second source's three.
    EXPECT_EQ(programmeTitles(guide->programmes(u"a.tr"_s)), (QStringList{u"first 0"_s, u"first 1"_s}));
    QStringList alphaNames;
    for (const auto &[id, names] : guide->displayNames())
        if (id == u"a.tr"_s)
            alphaNames = names;
    // The second source lists Alpha TV before Alpha, yet the first source's name stays in front.
    // The new name is appended and the repeated one is not added again.
    EXPECT_EQ(alphaNames, (QStringList{u"Alpha"_s, u"Alpha TV"_s}));
    EXPECT_TRUE(service->hasData());
    EXPECT_EQ(service->loadedKey(), url(u"/one.xml"_s) + u'|' + url(u"/two.xml.gz"_s));
    // The name the second source alone gives still finds the merged channel.
    EXPECT_EQ(service->resolveChannelId(u"Alpha TV"_s, std::nullopt), u"a.tr"_s);
    // Local days of the stored times, made at install.
    QSet<QDate> days;
    // Both the start and the end count, so a programme that crosses midnight covers two days. The
    // dates depend on the machine's zone, so they are worked out here instead of being written
    // down.
    for (const QString &id : guide->channelIds()) {
        for (const EpgProgram &programme : guide->programmes(id)) {
            days.insert(QDateTime::fromMSecsSinceEpoch(programme.startMs).date());
            days.insert(QDateTime::fromMSecsSinceEpoch(programme.endMs).date());
        }
    }
    EXPECT_EQ(service->coveredDays(), days);
}

TEST_F(EpgServiceTest, AFailedOrCutTransferFallsBackToTheDiskCopyOfAnyAge)
{
    const QByteArray good = guideXml(kFirstSource);
    // Three programmes under another title: if a broken reply got through, the titles would read
    // "partial" instead of "first".
    const QByteArray newer = guideXml({{u"a.tr"_s, {u"Alpha"_s}, 3, kGuideNow - kHourMs, u"partial"_s}});
    struct Case {
        const char *name;
        HttpTestResponse failure;
        bool stalls = false;
    };
    // Cutting 20 bytes removes the closing programme and tv tags, 19 bytes with their line ends,
    // and one character of the last title's end tag. The final 8 bytes of a gzip stream are its
    // checksum and length, so in that case the packed text itself arrives whole. The lying length
    // sends the full document but announces 500 bytes more.
    const Case cases[] = {
        {"404", HttpTestResponse{.status = 404, .body = "gone"}},
        {"500", HttpTestResponse{.status = 500, .body = "oops"}},
        {"cut body", HttpTestResponse{.body = newer, .cutAfter = newer.size() - 20}},
        {"cut gzip", HttpTestResponse{.body = gzipBytes(newer), .cutAfter = gzipBytes(newer).size() - 8}},
        {"lying length",
         HttpTestResponse{.headers = {{"Content-Length", QByteArray::number(newer.size() + 500)}}, .body = newer,
                          .cutAfter = newer.size()}},
        {"stalled", HttpTestResponse{.body = newer, .stallAfter = newer.size() / 2}, true},
        {"stalled before a byte", HttpTestResponse{.body = newer, .stallAfter = 0}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A path per case gives it its own disk file and a request count that starts at zero.
        const QString path = u"/guide%1.xml"_s.arg(n++);
        server.route("GET", path, HttpTestResponse{.body = good});
        loadAndKeep(path);
        const QByteArray kept = [&] {
            QFile f(diskPath(url(path)));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        setAge(diskPath(url(path)), 30LL * 24 * kHourMs); // a month old: still the fallback

        server.route("GET", path, c.failure);
        // Started but not awaited, because a stalled transfer ends only when the scheduler is
        // advanced while the load is still running. Forced, because the guide just loaded could
        // otherwise answer without a request.
        QCoro::Task<std::shared_ptr<const EpgGuide>> running = service->load({url(path)}, true);
        if (c.stalls) {
            // The first request came from loadAndKeep and the second is the one that stalls.
            // Advancing before it reaches the server could spend the time before the stall has
            // begun.
            ASSERT_TRUE(pumpUntil([&] { return requestsFor(path) == 2; }));
            // The transfer waits for bytes that never come: the program's clock ends it.
            scheduler.advance(EpgService::kStallMs);
            scheduler.advance(EpgService::kStallMs);
        }
        const std::shared_ptr<const EpgGuide> guide = syncWait(std::move(running));
        EXPECT_EQ(programmeTitles(guide->programmes(u"a.tr"_s)), (QStringList{u"first 0"_s, u"first 1"_s}));
        // The part that came never replaced the whole copy.
        QFile f(diskPath(url(path)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kept);
    }
}

TEST_F(EpgServiceTest, APartialTransferIsShownOnlyWhenNothingElseExists)
{
    const QByteArray doc = guideXml({{u"a.tr"_s, {u"Alpha"_s}, 3}});
    // The last seven bytes are the closing tv tag, its line end and the line end before it, so all
    // three programmes arrive complete and only the end of the document is missing.
    server.route("GET", u"/cut.xml"_s, HttpTestResponse{.body = doc, .cutAfter = doc.size() - 7});
    const std::shared_ptr<const EpgGuide> guide = load({url(u"/cut.xml"_s)});
    EXPECT_EQ(guide->programmeCount(), 3);
    // ...but it does not stand for the source: the next load downloads again, and no disk file
    // claims the source.
    clock.advance(1000);
    // Not forced and only a second later: a complete guide would be answered from memory here.
    load({url(u"/cut.xml"_s)});
    // At least once more: a kept-alive connection the server closed after the cut may make
    // the client ask a second time.
    EXPECT_GE(requestsFor(u"/cut.xml"_s), 2);
    EXPECT_FALSE(QFile::exists(diskPath(url(u"/cut.xml"_s))));
}

TEST_F(EpgServiceTest, AWindowEmptyAnswerKeepsTheOldDiskCopyAndTheInstalledGuide)
{
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml(kFirstSource)});
    loadAndKeep(u"/g.xml"_s);
    // The same modification time at the end shows that the file was not written again.
    const QDateTime written = QFileInfo(diskPath(url(u"/g.xml"_s))).lastModified();
    // Every programme a week ago: the document is whole but has nothing for the window.
    server.route("GET", u"/g.xml"_s,
                 HttpTestResponse{.body = guideXml({{u"a.tr"_s, {u"Alpha"_s}, 3, kGuideNow - 7 * 24 * kHourMs}})});
    LogCapture log;
    const std::shared_ptr<const EpgGuide> guide = load({url(u"/g.xml"_s)}, true);
    // The message says that the document has no programme inside the window and counts its one
    // channel definition.
    EXPECT_TRUE(log.contains(u"pencereye giren program içermiyor (1 kanal tanımı)"_s));
    EXPECT_EQ(programmeTitles(guide->programmes(u"a.tr"_s)), (QStringList{u"first 0"_s, u"first 1"_s}));
    EXPECT_TRUE(service->hasData());
    EXPECT_EQ(QFileInfo(diskPath(url(u"/g.xml"_s))).lastModified(), written);
}

TEST_F(EpgServiceTest, SharesARunningLoadAndReusesTheGuideForSixHours)
{
    HeldReplies held;
    server.route("GET", u"/g.xml"_s, held.handler());
    QCoro::Task<std::shared_ptr<const EpgGuide>> first = service->load({url(u"/g.xml"_s)});
    // Once trimmed, the address gives the same key, so even this forced call joins the running
    // load instead of asking the server again.
    QCoro::Task<std::shared_ptr<const EpgGuide>> second = service->load({u" "_s + url(u"/g.xml"_s)}, true);
    ASSERT_TRUE(pumpUntil([&] { return held.replies.size() == 1; }));
    held.replies.first()->send(200, guideXml(kFirstSource));
    const auto a = syncWait(std::move(first));
    const auto b = syncWait(std::move(second));
    // Compares pointers: both callers receive the very same guide object, not two equal ones.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(requestsFor(u"/g.xml"_s), 1);

    // Without the disk file only the memory can answer.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(diskPath(url(u"/g.xml"_s))); }));
    // Removed only once it has appeared, since a write still under way could put the file back
    // after the removal.
    QFile::remove(diskPath(url(u"/g.xml"_s)));
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml(kSecondSource)});
    // One second short of the limit, memory still answers. The 2000 ms added below take the guide
    // one second past it, and the second request follows.
    clock.advance(EpgService::kReuseMs - 1000);
    EXPECT_EQ(load({url(u"/g.xml"_s)}).get(), a.get());
    EXPECT_EQ(requestsFor(u"/g.xml"_s), 1);
    clock.advance(2000);
    EXPECT_NE(load({url(u"/g.xml"_s)}).get(), a.get());
    EXPECT_EQ(requestsFor(u"/g.xml"_s), 2);
}

TEST_F(EpgServiceTest, ADiskFileSavesTheDownloadForSixHoursByItsAge)
{
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml(kSecondSource)});
    struct Case {
        qint64 ageMs;
        bool force;
        bool downloads;
    };
    // One second to either side of the freshness limit, then a brand-new file that force must pass
    // over.
    const Case cases[] = {
        {EpgService::kDiskFreshMs - 1000, false, false},
        {EpgService::kDiskFreshMs + 1000, false, true},
        {0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ageMs);
        service = make(); // a fresh process: nothing in memory
        // The file holds the first source while the server offers the second, so c.tr in the
        // result tells that the guide was downloaded.
        const std::shared_ptr<const EpgGuideStore> stored =
            XmltvReader::readBytes(guideXml(kFirstSource), kGuideNow).guide;
        // The result converts to false on success.
        ASSERT_FALSE(EpgDiskForm::writeFile(*stored, diskPath(url(u"/g.xml"_s))));
        setAge(diskPath(url(u"/g.xml"_s)), c.ageMs);
        // Requests add up across the cases, so only the difference is checked.
        const int before = requestsFor(u"/g.xml"_s);
        const auto guide = load({url(u"/g.xml"_s)}, c.force);
        EXPECT_EQ(requestsFor(u"/g.xml"_s) - before, c.downloads ? 1 : 0);
        EXPECT_EQ(guide->contains(u"c.tr"_s), c.downloads);
        if (c.downloads) { // the new copy replaces the old one before the next case writes its own
            EXPECT_TRUE(pumpUntil([&] {
                return EpgDiskForm::decodeFile(diskPath(url(u"/g.xml"_s)), kGuideNow).guide->contains(u"c.tr"_s);
            }));
        }
    }
}

TEST_F(EpgServiceTest, WritingTheDiskFileRemovesTheOldNameAtomically)
{
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml(kFirstSource)});
    // Plants a file under the older name for the same address. The load that writes the current
    // file must delete it.
    const QString legacy = QDir(support).filePath(EpgService::diskFileName(url(u"/g.xml"_s), true));
    QFile old(legacy);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{}");
    old.close();
    loadAndKeep(u"/g.xml"_s);
    // The old file may go a moment after the new one appears, so its removal is awaited
    // separately.
    ASSERT_TRUE(pumpUntil([&] { return !QFile::exists(legacy); }));
    // Only the finished file: no temporary file left beside it.
    EXPECT_EQ(supportEntries(), QStringList{EpgService::diskFileName(url(u"/g.xml"_s))});
    const EpgParseResult back = EpgDiskForm::decodeFile(diskPath(url(u"/g.xml"_s)), kGuideNow);
    // Two programmes on a.tr and two on b.tr.
    EXPECT_EQ(back.guide->programmeCount(), 4);
    EXPECT_EQ(back.guide->displayNames(u"a.tr"_s), QStringList{u"Alpha"_s});
}

TEST_F(EpgServiceTest, IndexesSmallGuidesAtOnceAndLargeOnesInAWorker)
{
    // The sizes differ by a single channel, and both guides must answer lookups alike.
    for (const int channels : {150, 151}) {
        SCOPED_TRACE(channels);
        QList<GuideChannel> list;
        for (int i = 0; i < channels; ++i)
            list.append({u"id%1"_s.arg(i), {u"Kanal %1"_s.arg(i)}, 1});
        const QString path = u"/n%1.xml"_s.arg(channels);
        server.route("GET", path, HttpTestResponse{.body = guideXml(list)});
        const auto guide = load({url(path)});
        EXPECT_EQ(guide->channelCount(), channels);
        // With no guide id and in capitals, the match rests on the display name "Kanal 149" alone,
        // whatever its case. Counting from zero, channel 149 is the last of 150, so both guides
        // have it.
        EXPECT_EQ(service->resolveChannelId(u"KANAL 149"_s, std::nullopt), u"id149"_s);
    }
}

TEST_F(EpgServiceTest, ASlowLoadOfTheOldSourcesInstallsNothingAfterASwitch)
{
    HeldReplies held;
    server.route("GET", u"/old.xml"_s, held.handler());
    server.route("GET", u"/new.xml"_s, HttpTestResponse{.body = guideXml(kSecondSource)});
    QCoro::Task<std::shared_ptr<const EpgGuide>> old = service->load({url(u"/old.xml"_s)});
    ASSERT_TRUE(pumpUntil([&] { return held.replies.size() == 1; }));
    load({url(u"/new.xml"_s)});
    held.replies.first()->send(200, guideXml(kFirstSource));
    // The overtaken load hands its caller an empty guide, not the one it downloaded, and the key
    // and guide of the newer load stay. b.tr would show up only if the old source had been
    // installed.
    EXPECT_TRUE(syncWait(std::move(old))->isEmpty());
    EXPECT_EQ(service->loadedKey(), url(u"/new.xml"_s));
    EXPECT_TRUE(service->guide()->contains(u"c.tr"_s));
    EXPECT_FALSE(service->guide()->contains(u"b.tr"_s));
}

TEST_F(EpgServiceTest, ClearingDuringALoadLeavesNoGuideAndNoFile)
{
    HeldReplies held;
    server.route("GET", u"/g.xml"_s, held.handler());
    // The folder epg_x with the file inside it and the cache file must go. In xepg_keep.json the
    // same letters do not stand at the start of the name, so that file must stay.
    QDir(support).mkdir(u"epg_x"_s);
    QFile(QDir(support).filePath(u"epg_x/inside"_s)).open(QIODevice::WriteOnly);
    QFile(QDir(support).filePath(u"xepg_keep.json"_s)).open(QIODevice::WriteOnly);
    QFile(QDir(support).filePath(EpgService::diskFileName(u"abc"_s))).open(QIODevice::WriteOnly);

    QCoro::Task<std::shared_ptr<const EpgGuide>> running = service->load({url(u"/g.xml"_s)});
    ASSERT_TRUE(pumpUntil([&] { return held.replies.size() == 1; }));
    // Half the guide has come when the wipe begins.
    const QByteArray doc = guideXml(kFirstSource);
    // Announces the full length, so the client keeps waiting for the second half.
    held.replies.first()->writeHead(200, {}, doc.size());
    held.replies.first()->write(doc.left(doc.size() / 2));
    syncWait(service->clearAllCaches());
    // The wipe may already have ended the transfer and taken the reply with it. If the reply is
    // still there, the rest is sent, so a download that completes after the wipe is covered too.
    if (held.replies.first())
        held.replies.first()->write(doc.mid(doc.size() / 2));
    // The load has to be over before the checks, or it could still install a guide or write a file
    // after them.
    syncWait(std::move(running));
    EXPECT_FALSE(service->hasData());
    EXPECT_TRUE(service->loadedKey().isEmpty());
    EXPECT_EQ(supportEntries(), QStringList{u"xepg_keep.json"_s});
}

TEST_F(EpgServiceTest, ListsChannelIdsInCodeUnitOrder)
{
    server.route("GET", u"/g.xml"_s,
                 HttpTestResponse{.body = guideXml({{u"b"_s, {}, 1}, {u"B"_s, {}, 1}, {u"a"_s, {}, 1}, {u"A"_s, {}, 1}})});
    // The capitals come first because A and B are 0x41 and 0x42 while a and b are 0x61 and 0x62. A
    // language-aware sort would mix the two cases.
    load({url(u"/g.xml"_s)});
    EXPECT_EQ(service->channelIds(), (QStringList{u"A"_s, u"B"_s, u"a"_s, u"b"_s}));
}

TEST_F(EpgServiceTest, KeepsTheXtreamPasswordOutOfTheLog)
{
    server.route("GET", u"/xmltv.php"_s, HttpTestResponse{.status = 404, .body = "no"});
    LogCapture log;
    const QString source = url(u"/xmltv.php?username=user&password=S3cretPass"_s);
    load({source});
    // The second password begins with the first, so the single search below finds either one.
    load({url(u"/xmltv.php?username=user&password=S3cretPass2"_s)}, true);
    // With no captured line the loop below would pass without checking anything.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"S3cretPass"_s)) << line.toStdString();
}

TEST_F(EpgServiceTest, ABlankListChangesNothing)
{
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml(kFirstSource)});
    load({url(u"/g.xml"_s)});
    const auto installed = service->guide();
    // A list of blanks gives the caller an empty guide, while the installed one stays in place as
    // the same object under the same key.
    EXPECT_TRUE(load({u""_s, u"  "_s})->isEmpty());
    EXPECT_EQ(service->guide().get(), installed.get());
    EXPECT_EQ(service->loadedKey(), url(u"/g.xml"_s));
}

namespace {

QString sha256Hex(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

const qint64 kEightPm = QDateTime(QDate(2024, 3, 1), QTime(20, 0), QTimeZone::utc()).toMSecsSinceEpoch();

} // namespace

// Starts with one source installed. On a.tr, news 0 runs from 20:00 to 21:00 and news 1 until
// 22:00. The two programmes of b.tr run from 11:00 to 13:00, so they are over by kEightPm.
class EpgLookupTest : public EpgServiceTest {
protected:
    void SetUp() override
    {
        // Comes first because it creates the service that the load below uses.
        EpgServiceTest::SetUp();
        server.route("GET", u"/g.xml"_s,
                     HttpTestResponse{.body = guideXml({{u"a.tr"_s, {u"Alpha"_s}, 2, kEightPm, u"news"_s},
                                                        {u"b.tr"_s, {u"Beta"_s}, 2}})});
        load({url(u"/g.xml"_s)});
    }
};

TEST_F(EpgLookupTest, AShiftMovesTheProgrammesForEveryCallerAndIsSharedBetweenChannels)
{
    // Asked before the shift, the answer is remembered; the shift must replace it.
    EXPECT_EQ(service->nowNext(u"Alpha"_s, u"a.tr"_s, kEightPm + 100 * 60'000).now->title, u"news 1"_s);
    // With no chosen channel the automatic match stays and only the times move. At 21:40 the guide
    // as stored has news 1 running; 90 minutes later in the day, news 0 runs from 21:30 to 22:30
    // and is the answer instead.
    syncWait(service->setAdjustment(u"Alpha"_s, u"a.tr"_s, std::nullopt, 90));
    // Has no guide id, so it must find a.tr through its name.
    syncWait(service->setAdjustment(u"Alpha HD"_s, std::nullopt, std::nullopt, 90));
    const QList<EpgProgram> shifted = service->programsForChannel(u"Alpha"_s, u"a.tr"_s);
    ASSERT_EQ(shifted.size(), 2);
    EXPECT_EQ(shifted[0].startMs, kEightPm + 90 * 60'000); // 20:00 shown at 21:30
    EXPECT_EQ(shifted[0].endMs, kEightPm + 150 * 60'000);
    EXPECT_EQ(shifted[0].title, u"news 0"_s);
    // Two playlist channels on the same guide channel and minutes get one list.
    EXPECT_EQ(service->programsForChannel(u"Alpha HD"_s, std::nullopt).constData(), shifted.constData());
    EXPECT_EQ(service->nowNext(u"Alpha"_s, u"a.tr"_s, kEightPm + 100 * 60'000).now, shifted[0]);
    EXPECT_EQ(service->nowNext(u"Alpha"_s, u"a.tr"_s, kEightPm + 100 * 60'000).next, shifted[1]);
    // The stored guide itself is unchanged.
    EXPECT_EQ(service->guide()->programmes(u"a.tr"_s)[0].startMs, kEightPm);
}

TEST_F(EpgLookupTest, RefusesShiftsBeyondADayAndChannelsTheGuideLacks)
{
    struct Case {
        int minutes;
        std::optional<QString> channel;
        bool accepted;
    };
    // A full day, 1440 minutes, is accepted in both directions and one minute more is refused. A
    // chosen channel has to be in the loaded guide.
    const Case cases[] = {
        {1440, std::nullopt, true}, {-1440, std::nullopt, true}, {1441, std::nullopt, false},
        {-1441, std::nullopt, false}, {0, u"b.tr"_s, true}, {0, u"zz.tr"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        // Corrections carry over from case to case, so a refusal is compared with the last
        // accepted one: 1441 must leave -1440 standing, and zz.tr must leave b.tr.
        const EpgAdjustment before = service->adjustment(u"Alpha"_s, u"a.tr"_s);
        try {
            syncWait(service->setAdjustment(u"Alpha"_s, u"a.tr"_s, c.channel, c.minutes));
            // Reached only if nothing was thrown, as syncWait passes the task's exception on to
            // the caller.
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(service->adjustment(u"Alpha"_s, u"a.tr"_s), (EpgAdjustment{c.channel, c.minutes}));
        } catch (const ArgumentError &error) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(error.message(), u"Invalid EPG adjustment"_s);
            EXPECT_EQ(service->adjustment(u"Alpha"_s, u"a.tr"_s), before);
        }
    }
}

// The lookups remember a playlist channel by its guide id and its name together: channels that
// share either one are told apart, whether an answer is worked out or remembered.
TEST_F(EpgLookupTest, RemembersEachPlaylistChannelApartFromThoseSharingItsIdOrName)
{
    syncWait(service->setAdjustment(u"Alpha Yedek"_s, u"a.tr"_s, u"b.tr"_s, 0));
    struct Case {
        QString name;
        std::optional<QString> tvgId;
        std::optional<QString> channel;
    };
    const Case cases[] = {
        {u"Alpha"_s, u"a.tr"_s, u"a.tr"_s},
        {u"Alpha Yedek"_s, u"a.tr"_s, u"b.tr"_s}, // the same id, its channel chosen by hand
        {u"Gamma"_s, u"a.tr"_s, u"a.tr"_s},
        {u"Gamma"_s, std::nullopt, std::nullopt}, // the same name without the id
        {u"Beta"_s, std::nullopt, u"b.tr"_s},
        {u"Beta"_s, u""_s, u"b.tr"_s}, // an empty id is none
    };
    // The second round repeats the questions once the first has filled the memory. A memory keyed
    // by the name or the id alone would give one of these channels another's answer.
    for (const char *round : {"worked out", "remembered"}) {
        SCOPED_TRACE(round);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name.toStdString() + " / " + c.tvgId.value_or(u"none"_s).toStdString());
            EXPECT_EQ(service->resolveChannelId(c.name, c.tvgId), c.channel);
            // At 20:00 the programmes of b.tr are over, but the pick falls back to the first
            // entry, so pair.now still names the channel. In these cases it is null only where no
            // channel was found.
            const NowNext::Pair pair = service->nowNext(c.name, c.tvgId, kEightPm);
            EXPECT_EQ(pair.now ? std::optional<QString>(pair.now->channelId) : std::nullopt, c.channel);
        }
    }
}

TEST_F(EpgLookupTest, AHandChosenChannelGoneAfterAReloadLeavesTheChannelEmpty)
{
    syncWait(service->setAdjustment(u"Alpha"_s, u"a.tr"_s, u"b.tr"_s, 0));
    EXPECT_EQ(service->resolveChannelId(u"Alpha"_s, u"a.tr"_s), u"b.tr"_s);
    EXPECT_EQ(service->programsForChannel(u"Alpha"_s, u"a.tr"_s)[0].channelId, u"b.tr"_s);
    server.route("GET", u"/g.xml"_s, HttpTestResponse{.body = guideXml({{u"a.tr"_s, {u"Alpha"_s}, 2}})});
    // The address is the same and so is the correction's key, which is why the choice of b.tr
    // outlives the channel itself.
    load({url(u"/g.xml"_s)}, true);
    // Not the automatic match either: the user's choice holds until changed.
    EXPECT_EQ(service->resolveChannelId(u"Alpha"_s, u"a.tr"_s), std::nullopt);
    EXPECT_TRUE(service->programsForChannel(u"Alpha"_s, u"a.tr"_s).isEmpty());
    // Automatic matching with no shift removes the stored entry.
    syncWait(service->setAdjustment(u"Alpha"_s, u"a.tr"_s, std::nullopt, 0));
    // The whole map is empty because this was its only entry.
    EXPECT_TRUE(settings->get(Storage::Settings::epgAdjustments.name).toMap().isEmpty());
    EXPECT_EQ(service->resolveChannelId(u"Alpha"_s, u"a.tr"_s), u"a.tr"_s);
}

TEST_F(EpgLookupTest, KeysAreDigestsOfTheSourcesAndTheChannel)
{
    const QString sources = url(u"/g.xml"_s);
    // The digest covers a compact JSON array of sources, guide id and name: no spaces, quotes
    // escaped with a backslash, letters beyond ASCII as plain UTF-8, and a missing id as an empty
    // string. Saved corrections are found by this digest, so any change to the text would leave
    // them unreachable.
    EXPECT_EQ(service->adjustmentKey(u"Şişli \"1\""_s, std::nullopt),
              sha256Hex("[\"" + sources.toUtf8() + "\",\"\",\"Şişli \\\"1\\\"\"]"));
    const QString key = service->adjustmentKey(u"Alpha"_s, u"a.tr"_s);
    EXPECT_EQ(key, sha256Hex("[\"" + sources.toUtf8() + "\",\"a.tr\",\"Alpha\"]"));
    EXPECT_EQ(service->adjustmentKey(u"Alpha"_s, u"a.tr"_s), key);
    // Another set of sources is another key; before any guide, the key uses empty sources.
    auto fresh = make();
    EXPECT_EQ(fresh->adjustmentKey(u"Alpha"_s, u"a.tr"_s), sha256Hex("[\"\",\"a.tr\",\"Alpha\"]"));
    // Accepted before a guide is loaded, as it names no channel, and stored under the key with
    // empty sources.
    syncWait(fresh->setAdjustment(u"Alpha"_s, u"a.tr"_s, std::nullopt, 15));
    EXPECT_TRUE(settings->get(Storage::Settings::epgAdjustments.name).toMap().contains(sha256Hex("[\"\",\"a.tr\",\"Alpha\"]")));
    // The service with a loaded guide looks under its own sources, so the 15 minutes do not reach
    // it.
    EXPECT_EQ(service->adjustment(u"Alpha"_s, u"a.tr"_s), EpgAdjustment{});
}

TEST_F(EpgLookupTest, ReadsStoredValuesOfTheWrongShapeAsNoCorrection)
{
    const QString key = service->adjustmentKey(u"Alpha"_s, u"a.tr"_s);
    struct Case {
        const char *name;
        QCborValue stored;
        EpgAdjustment expected;
    };
    // The fields are judged separately: minutes given as text count as 0 while the channel beside
    // them is kept, and a numeric channel is dropped while its -60 minutes stay. Minutes out of
    // range or with a fraction become 0; they are not clipped or rounded.
    const Case cases[] = {
        {"not a map", QCborValue(u"x"_s), {}},
        {"entry not a map", QCborMap{{key, 5}}, {}},
        {"minutes as text", QCborMap{{key, QCborMap{{u"channel"_s, u"b.tr"_s}, {u"minutes"_s, u"30"_s}}}}, {u"b.tr"_s, 0}},
        {"minutes beyond a day", QCborMap{{key, QCborMap{{u"minutes"_s, 1441}}}}, {}},
        {"minutes real", QCborMap{{key, QCborMap{{u"minutes"_s, 12.5}}}}, {}},
        {"channel not text", QCborMap{{key, QCborMap{{u"channel"_s, 7}, {u"minutes"_s, -60}}}}, {std::nullopt, -60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight to the box, because setAdjustment takes typed arguments and could not
        // store these shapes.
        syncWait(settings->put(Storage::Settings::epgAdjustments.name, c.stored));
        EXPECT_EQ(service->adjustment(u"Alpha"_s, u"a.tr"_s), c.expected);
    }
}

// Now and next are the programmes NowNext::of picks from the channel's whole list, texts and
// all, whether worked out or remembered: for titles beyond ASCII, in mixed and lower case,
// with a byte order mark, with and without descriptions, and over more channels than the
// answers' first text block holds; for a guide installed at once and one prepared in a worker
// (more than 300 channels), whose text block and answer slots the worker made.
TEST_F(EpgServiceTest, NowAndNextAreThePickOfTheWholeList)
{
    for (const int kChannels : {120, 400}) {
        SCOPED_TRACE(kChannels);
        const QStringList titles = {u"Haberler İstanbul"_s, u"şehir ışıkları"_s, u"\uFEFFBOM Başlık"_s, u"ΩMEGA Ярмарка"_s};
        // The empty entry leaves the desc element out, and the repeated sentence makes a text of
        // 7600 characters.
        const QStringList descriptions = {QString(), u"Güneş doğarken çekilmiş bir belgesel. "_s.repeated(200),
                                          u"plain words"_s, u"Ünlü şef ÇAĞLA"_s};
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
        for (int c = 0; c < kChannels; ++c) {
            const QByteArray id = "ch" + QByteArray::number(c) + ".tr";
            for (int i = 0; i < 4; ++i) {
                const qint64 start = kEightPm + i * kHourMs;
                // Titles step by one and descriptions by two, so four neighbouring channels show
                // all sixteen pairings. Channel 1 takes titles 1, 2, 3, 0 and descriptions 1, 3,
                // 1, 3.
                doc += "<programme channel=\"" + id + "\" start=\"" + xmltvTime(start) + "\" stop=\""
                    + xmltvTime(start + kHourMs) + "\"><title>" + titles[(c + i) % 4].toUtf8() + "</title>";
                const QString &description = descriptions[(c + 2 * i) % 4];
                if (!description.isEmpty())
                    doc += "<desc>" + description.toUtf8() + "</desc>";
                doc += "</programme>\n";
            }
        }
        doc += "</tv>\n";
        const QString path = u"/texts%1.xml"_s.arg(kChannels);
        server.route("GET", path, HttpTestResponse{.body = doc});
        load({url(path)});
        // An hour before the list, the exact start of the first programme, one millisecond into
        // the second, and the last millisecond of the fourth, which has nothing after it.
        for (const qint64 at : {kEightPm - kHourMs, kEightPm, kEightPm + kHourMs + 1, kEightPm + 4 * kHourMs - 1}) {
            for (int c = 0; c < kChannels; ++c) {
                SCOPED_TRACE(c);
                const QString id = u"ch%1.tr"_s.arg(c);
                // Picked from the full list instead of nowNext's own answers. Before the list
                // begins the pick is its first entry, so a current programme exists at all four
                // instants.
                const NowNext::Pair expected = NowNext::of(service->programsForChannel(id, id), at);
                ASSERT_TRUE(expected.now);
                EXPECT_EQ(service->nowNext(id, id, at), expected); // worked out
                EXPECT_EQ(service->nowNext(id, id, at), expected); // remembered
            }
        }
    }
}

// Answers worked out ahead, for the time the guide was loaded (by the worker that prepared a
// large guide), or remembered from an earlier question stand only for the instants they hold
// for. Each channel lists 20:00-21:00, then 20:30-23:00 over it, 23:00-23:30, a gap, and
// 23:45-00:45; the guide is loaded at 21:30. Asked about 20:45, where the first programme still
// runs, after a programme's end, in the gap, before and after the list, the answer is again
// NowNext::of over the whole list; a channel moved by a correction on the same guide channel
// gets its own, moved answer.
TEST_F(EpgServiceTest, KnownAnswersHoldOnlyForTheInstantsTheirProgrammeRuns)
{
    const qint64 kMinuteMs = 60'000;
    const qint64 kEight = QDateTime(QDate(2024, 3, 1), QTime(20, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // Minutes counted from 20:00. The first two overlap from 30 to 60, and nothing runs from 210
    // to 225.
    const std::pair<qint64, qint64> spans[] = {{0, 60}, {30, 180}, {180, 210}, {225, 285}};
    for (const int kChannels : {120, 400}) {
        SCOPED_TRACE(kChannels);
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
        for (int c = 0; c < kChannels; ++c) {
            const QByteArray id = "ch" + QByteArray::number(c) + ".tr";
            for (int i = 0; i < 4; ++i) {
                doc += "<programme channel=\"" + id + "\" start=\"" + xmltvTime(kEight + spans[i].first * kMinuteMs)
                    + "\" stop=\"" + xmltvTime(kEight + spans[i].second * kMinuteMs) + "\"><title>Show " + QByteArray::number(i)
                    + "</title></programme>\n";
            }
        }
        doc += "</tv>\n";
        // Set before the load, because answers worked out ahead are made for the time of loading.
        clock.setEpochMs(kEight + 90 * kMinuteMs);
        const QString path = u"/known%1.xml"_s.arg(kChannels);
        server.route("GET", path, HttpTestResponse{.body = doc});
        load({url(path)});
        // A correction's key includes the loaded sources, so this has to follow the load. On the
        // moved channel the first programme runs from minute 60 to 120.
        syncWait(service->setAdjustment(u"Moved"_s, u"ch1.tr"_s, std::nullopt, 60));
        // The guide with 120 channels has no ch399.tr, so in that round the entry asks about an id
        // the guide lacks.
        const QList<std::pair<QString, std::optional<QString>>> playlist = {
            {u"ch0.tr"_s, u"ch0.tr"_s}, {u"ch1.tr"_s, u"ch1.tr"_s}, {u"Moved"_s, u"ch1.tr"_s},
            {u"ch2"_s, std::nullopt}, {u"ch399.tr"_s, u"ch399.tr"_s}};
        // The instants jump back and forth, so an answer remembered for one is soon met by another
        // it may not fit. At 45 two programmes run at once, so it is not enough that a remembered
        // programme spans the instant. At that minute ch1.tr is inside its list, while Moved has
        // not yet reached its own.
        for (const qint64 minutes : {90, 45, 100, 185, 215, 240, 20, 45, 300, -30, 90}) {
            SCOPED_TRACE(minutes);
            const qint64 at = kEight + minutes * kMinuteMs;
            for (const auto &[name, tvgId] : playlist) {
                SCOPED_TRACE(name.toStdString());
                const NowNext::Pair expected = NowNext::of(service->programsForChannel(name, tvgId), at);
                EXPECT_EQ(service->nowNext(name, tvgId, at), expected);
                // Asks again at the same instant, to check the answer the first call left behind.
                EXPECT_EQ(service->nowNext(name, tvgId, at), expected);
            }
        }
        clock.setEpochMs(kGuideNow);
    }
}
