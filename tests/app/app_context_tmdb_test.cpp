/*
 * Runs a real application context against a loopback TMDB server and checks both sides of the key:
 * with one, trending titles are matched to the catalogue; without one, no request leaves. open()
 * builds the context over the fixture's folder, plugins and server and does by hand the
 * preparation these tests need. publishMovies() then gives the catalogue its titles, which must
 * happen before loadTrending() so that there is something to match. The server keeps a log of
 * requests, which serves as the evidence in both tests.
 */
#include "app_context.h"
#include "catalogue/channel.h"
#include "catalogue/notifier/channel_provider.h"
#include "metadata/tmdb_service.h"
#include "storage/box_store.h"
#include "support/fake_tmdb_server.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "system/boot_gate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An application context whose TMDB is the loopback fake, with or without the key.
class AppContextTmdbTest : public ::testing::Test {
protected:
    // The context keeps a pointer to the fixture's plugin registry, so it must not outlive the
    // fixture.
    std::unique_ptr<AppContext> open(const QString &key)
    {
        CoreContext::Config config;
        config.plugins = &plugins.registry;
        config.home = dir.path();
        // The addresses point at the fake even when the key is empty, so a request sent by mistake
        // would land in its log.
        config.tmdb = {key, fake.apiBase(), fake.imageBase()};
        auto context = std::make_unique<AppContext>(config);
        syncWait(context->core().boxStore().openBox(u"settings"_s));
        syncWait(context->core().boxStore().openBox(u"playlists"_s));
        context->openUserState();
        // No start-up sequence runs here, so the test itself has to open the gate.
        context->core().bootGate().markTmdbCacheReady();
        return context;
    }

    static void publishMovies(ChannelNotifier &channels)
    {
        std::vector<M3UChannel> movies;
        for (const QString &name : {u"Creed III"_s, u"John Wick: Chapter 4"_s, u"Evil Dead Rise"_s, u"Haber 24"_s}) {
            M3UChannel::Fields fields;
            fields.name = name;
            // The size is read before the push, so the four addresses end in 1.mkv to 4.mkv and
            // stay distinct.
            fields.url = u"http://h/movie/u/p/"_s + QString::number(movies.size() + 1) + u".mkv"_s;
            fields.type = StreamType::movie;
            movies.push_back(M3UChannel(fields));
        }
        syncWait(channels.applyData(std::make_shared<const std::vector<M3UChannel>>(std::move(movies)),
                                    std::make_shared<const std::vector<TVSeries>>()));
    }

    QTemporaryDir dir;
    TestPlugins plugins;
    FakeTmdbServer fake;
};

} // namespace

TEST_F(AppContextTmdbTest, AContextAtTheFakeFillsTheTrendingRows)
{
    const auto context = open(QString::fromLatin1(FakeTmdbServer::kApiKey));
    ChannelNotifier &channels = context->channels();
    publishMovies(channels);
    syncWait(channels.loadTrending());
    ASSERT_FALSE(channels.state().trendingMovies->empty());
    QStringList names;
    for (const auto &item : *channels.state().trendingMovies)
        names << item->name();
    // Only one title is required, so the order and length of the row are free to change.
    EXPECT_TRUE(names.contains(u"Creed III"_s)) << names.join(u", "_s).toStdString();
    EXPECT_FALSE(fake.requestsFor(u"/discover/movie"_s).isEmpty());
    context->shutdown();
}

TEST_F(AppContextTmdbTest, WithoutAKeyNoTmdbRequestIsSent)
{
    const auto context = open(QString());
    EXPECT_FALSE(context->core().tmdb().hasKey());
    ChannelNotifier &channels = context->channels();
    publishMovies(channels);
    syncWait(channels.loadTrending());
    EXPECT_TRUE(channels.state().trendingMovies->empty());
    // Asked for directly, so that the empty request log below covers this call as well as the
    // trending load.
    syncWait(context->core().tmdb().fetchConfiguration());
    // The catalogue's own picture stands.
    EXPECT_EQ(context->core().tmdb().getBestImageUrl(std::nullopt, u"http://h/logo.png"_s), u"http://h/logo.png"_s);
    EXPECT_TRUE(fake.server().requests().isEmpty());
    context->shutdown();
}
