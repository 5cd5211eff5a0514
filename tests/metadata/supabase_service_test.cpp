#include "metadata/supabase_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class HostedCacheTest : public ::testing::Test {
protected:
    QCborMap movieRow(qint64 id, const QString &updated, const QString &language = u"tr-TR"_s) const
    {
        return {{u"tmdb_id"_s, id},
                {u"language"_s, language},
                {u"data_json"_s, QCborMap{{u"id"_s, id}, {u"imdb_id"_s, u"tt%1"_s.arg(id)}}},
                {u"last_updated"_s, updated}};
    }
    QString ago(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(clock.epochMs() - ms, Qt::UTC).toString(Qt::ISODate); }

    ManualClock clock;
    ManualScheduler scheduler{clock};
    TestPlugins plugins;
    FakeBackend backend;
    HttpClient http;
    BackendClient client{{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler, plugins.registry};
    SupabaseService hosted{&client, clock};
};

constexpr qint64 kDay = 86'400'000;

} // namespace

TEST_F(HostedCacheTest, RowsUpToSevenWholeDaysOldAreUsed)
{
    backend.setTable(u"tmdb_cache_movies"_s, {movieRow(1, ago(8 * kDay)), movieRow(2, ago(7 * kDay)),
                                              movieRow(3, ago(8 * kDay - 60'000)), movieRow(4, ago(0)),
                                              movieRow(4, ago(0), u"en-US"_s)});
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_movies"_s, 1, u"tr-TR"_s)), std::nullopt);
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_movies"_s, 2, u"tr-TR"_s))->value(u"imdb_id"_s).toString(), u"tt2"_s);
    EXPECT_TRUE(syncWait(hosted.getCache(u"tmdb_cache_movies"_s, 3, u"tr-TR"_s))); // 7 days and 23 h
    EXPECT_TRUE(syncWait(hosted.getCache(u"tmdb_cache_movies"_s, 4, u"en-US"_s)));
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_movies"_s, 5, u"tr-TR"_s)), std::nullopt); // no row
    const HttpTestRequest sent = backend.server().requests().last();
    EXPECT_EQ(sent.query.queryItemValue(u"tmdb_id"_s), u"eq.5"_s);
    EXPECT_EQ(sent.query.queryItemValue(u"language"_s), u"eq.tr-TR"_s);
}

TEST_F(HostedCacheTest, OddRowsAreLoggedAndGiveNone)
{
    QCborMap notAMap = movieRow(3, ago(0));
    notAMap.insert(u"data_json"_s, u"{}"_s);
    backend.setTable(u"tmdb_cache_tv"_s, {movieRow(1, ago(0)), movieRow(1, ago(0)), movieRow(2, u"soon"_s), notAMap});
    LogCapture log;
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_tv"_s, 1, u"tr-TR"_s)), std::nullopt);
    EXPECT_TRUE(log.contains(u"Supabase Get Cache Error (tmdb_cache_tv, 1): "_s));
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_tv"_s, 2, u"tr-TR"_s)), std::nullopt);
    EXPECT_TRUE(log.contains(u"Supabase Get Cache Error (tmdb_cache_tv, 2): "_s));
    EXPECT_EQ(syncWait(hosted.getCache(u"tmdb_cache_tv"_s, 3, u"tr-TR"_s)), std::nullopt);
    EXPECT_TRUE(log.contains(u"Supabase Get Cache Error (tmdb_cache_tv, 3): "_s));
}

TEST_F(HostedCacheTest, ImageRowsOfAnyAge)
{
    const QCborMap images{{u"logos"_s, QCborArray{QCborMap{{u"file_path"_s, u"/l.png"_s}}}}};
    backend.setTable(u"tmdb_cache_images"_s,
                     {QCborMap{{u"tmdb_id"_s, 9}, {u"type"_s, u"tv"_s}, {u"data_json"_s, images},
                               {u"last_updated"_s, u"1999-01-01T00:00:00Z"_s}},
                      QCborMap{{u"tmdb_id"_s, 9}, {u"type"_s, u"movie"_s}, {u"data_json"_s, 5}}});
    EXPECT_EQ(syncWait(hosted.getImageCache(9, u"tv"_s)), images);
    LogCapture log;
    EXPECT_EQ(syncWait(hosted.getImageCache(9, u"movie"_s)), std::nullopt);
    EXPECT_TRUE(log.contains(u"Supabase Get Image Cache Error: "_s));
    EXPECT_EQ(syncWait(hosted.getImageCache(10, u"tv"_s)), std::nullopt);
}

TEST_F(HostedCacheTest, AGuestBuildAsksNothing)
{
    BackendClient unconfigured({}, http, scheduler, plugins.registry);
    for (BackendClient *guest : {static_cast<BackendClient *>(nullptr), &unconfigured}) {
        SupabaseService none(guest, clock);
        EXPECT_EQ(syncWait(none.getCache(u"tmdb_cache_movies"_s, 1, u"tr-TR"_s)), std::nullopt);
        EXPECT_EQ(syncWait(none.getImageCache(1, u"movie"_s)), std::nullopt);
    }
    EXPECT_TRUE(backend.server().requests().isEmpty());
}

TEST(HostedLastUpdated, LenientForms)
{
    const QDateTime expected = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0, 123), Qt::UTC);
    const struct {
        QString text;
        bool readable;
    } cases[] = {
        {u"2026-12-01T10:00:00.123Z"_s, true},
        {u"2026-12-01T10:00:00.123456+00:00"_s, true},
        {u"2026-12-01 10:00:00.123456"_s, true},
        {u"2026-12-01T13:00:00.123+03:00"_s, true},
        {u"2026-12-01T10:00:00.123+0000"_s, true},
        {u"2026-12-01"_s, false},
        {u"yesterday"_s, false},
        {u""_s, false},
    };
    for (const auto &c : cases) {
        const std::optional<QDateTime> read = SupabaseService::parseLastUpdated(c.text);
        EXPECT_EQ(read.has_value(), c.readable) << c.text.toStdString();
        if (read && c.readable) {
            EXPECT_EQ(*read, expected) << c.text.toStdString();
        }
    }
}
