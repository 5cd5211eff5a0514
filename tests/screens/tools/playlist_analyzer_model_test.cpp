// The analyzer page's texts and button over a run against a loopback server, and what
// leaving the page during a run does.
#include "screens/tools/playlist_analyzer_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The tests run PlaylistAnalyzerModel over links to a loopback server whose three paths answer
// well, answer 404 or hold the request open. The page hands the model its scheduler, settings box
// and catalogue, and a test sets the catalogue before it starts the run. The box begins with one
// old broken link: if it is still there at the end, the run stored nothing, and if it is replaced,
// the run stored its result.
struct AnalyzerPage {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    QTemporaryDir home;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    HttpTestServer server;
    QList<QPointer<HttpTestReply>> held;
    ChannelList catalogue;

    AnalyzerPage()
    {
        boxes.setHome(home.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        syncWait(settings->put(u"broken_streams"_s, QCborArray{u"http://old.example/1"_s}));
        server.route("", u"/ok"_s, HttpTestResponse{200, {}, "x"});
        server.route("", u"/gone"_s, HttpTestResponse{404, {}, "no"});
        server.route("", u"/never"_s, [this](const HttpTestRequest &, HttpTestReply &reply) {
            // The reply is neither answered nor closed, so the scan stays on this link. The entry
            // in the list tells a test that the scan has got this far.
            held.append(QPointer<HttpTestReply>(&reply));
        });
    }
    // Without this call the catalogue stays as default-constructed, which is how the test of the
    // empty catalogue runs.
    void setCatalogue(const QStringList &paths)
    {
        auto items = std::make_shared<std::vector<M3UChannel>>();
        for (const QString &path : paths) {
            M3UChannel::Fields fields;
            // Drops the leading slash, so "/ok" is named "ok", the name the checking text is
            // expected to show.
            fields.name = path.mid(1);
            fields.url = server.url(path).toString();
            items->emplace_back(fields);
        }
        catalogue = items;
    }
    // The callbacks capture the page and look up its members when called, so the page must outlive
    // the model; each test declares it first.
    PlaylistAnalyzerModel::Services services()
    {
        PlaylistAnalyzerModel::Services s;
        s.analyzer.scheduler = &scheduler;
        s.analyzer.settingsBox = [this] { return settings; };
        s.catalogue = [this] { return catalogue; };
        return s;
    }
    QStringList stored() const
    {
        QStringList out;
        for (const QCborValue &v : settings->get(u"broken_streams"_s).toArray())
            out.append(v.toString());
        return out;
    }
};
} // namespace

TEST(PlaylistAnalyzerModel, ButtonAndTextsFollowTheRun)
{
    AnalyzerPage page;
    page.setCatalogue({u"/ok"_s, u"/gone"_s});
    PlaylistAnalyzerModel model(page.services());
    EXPECT_EQ(model.buttonText(), l10n().startScan());
    EXPECT_FALSE(model.hasResult());

    QSignalSpy finished(model.analyzer(), &PlaylistAnalyzer::finished);
    model.toggle();
    EXPECT_TRUE(model.running());
    EXPECT_EQ(model.buttonText(), l10n().pause());
    // Read before the event loop runs again: the first link is already under check when toggle()
    // returns.
    EXPECT_EQ(model.checkingText(), l10n().checking(u"ok"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    EXPECT_FALSE(model.running());
    EXPECT_TRUE(model.hasResult());
    EXPECT_EQ(model.buttonText(), l10n().rescan());
    // Of the two links only /gone fails, hence one broken out of two.
    EXPECT_EQ(model.brokenTotalText(), l10n().brokenTotal(100, 1, 2));
    EXPECT_EQ(model.working(), 1);
    EXPECT_EQ(model.timeLeftText(), QString()); // shown only while running
    // The new list replaces the stored one: the old link is gone, not kept beside the new one.
    EXPECT_EQ(page.stored(), QStringList{page.server.url(u"/gone"_s).toString()});
}

// An empty catalogue: the scan runs, shows no result and stores nothing.
TEST(PlaylistAnalyzerModel, AnEmptyCatalogueShowsNoResult)
{
    AnalyzerPage page;
    PlaylistAnalyzerModel model(page.services());
    model.start();
    // No events are processed in between, so with nothing to check the run is already over when
    // start() returns.
    EXPECT_FALSE(model.running());
    EXPECT_FALSE(model.hasResult());
    EXPECT_EQ(model.buttonText(), l10n().startScan());
    EXPECT_EQ(page.stored(), QStringList{u"http://old.example/1"_s});
}

// Leaving the page during a run ends it and stores nothing; the time left shows once the
// pace is known.
TEST(PlaylistAnalyzerModel, LeavingDuringARunStoresNothing)
{
    AnalyzerPage page;
    // The order matters: /gone gives one finished link, /never then holds the scan, and /ok is
    // still waiting behind it.
    page.setCatalogue({u"/gone"_s, u"/never"_s, u"/ok"_s});
    {
        PlaylistAnalyzerModel model(page.services());
        model.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.held.isEmpty(); }, 20000));
        EXPECT_EQ(model.broken(), 1);
        // The clock has stood still since the start, so exactly 2 s have passed for the run.
        page.clock.advance(2000);
        EXPECT_EQ(model.timeLeftText(), u"~ 0:04"_s); // 2 s for one link, two to go
    }
    // The model was destroyed with the block above, in the middle of its run. Passing the request
    // timeout and then handling events for 50 ms gives any leftover timer or reply its chance to
    // write to the box.
    page.scheduler.advance(PlaylistAnalyzer::kRequestTimeoutMs);
    QTest::qWait(50);
    EXPECT_EQ(page.stored(), QStringList{u"http://old.example/1"_s});
}
