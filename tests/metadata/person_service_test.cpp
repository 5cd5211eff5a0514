#include "metadata/person_service.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QCborMap castEntry(qint64 id, const QString &mediaType, double popularity, qint64 votes = 0)
{
    const bool movie = mediaType == u"movie";
    QCborMap entry;
    entry.insert(u"id"_s, id);
    entry.insert(u"media_type"_s, mediaType);
    entry.insert(movie ? u"title"_s : u"name"_s, QString(u"Title "_s + QString::number(id)));
    entry.insert(u"popularity"_s, popularity);
    entry.insert(u"vote_count"_s, votes);
    entry.insert(movie ? u"release_date"_s : u"first_air_date"_s, u"2021-05-12"_s);
    return entry;
}

QByteArray personAnswer(qint64 id, const QString &biography, const QCborArray &cast)
{
    return Json::write(QCborMap{{u"id"_s, id},
                                {u"name"_s, u"Brad Pitt"_s},
                                {u"biography"_s, biography},
                                {u"birthday"_s, u"1963-12-18"_s},
                                {u"known_for_department"_s, u"Acting"_s},
                                {u"combined_credits"_s, QCborMap{{u"cast"_s, cast}}}});
}

class PersonServiceTest : public ::testing::Test {
protected:
    PersonServiceTest()
    {
        boxes.setHome(dir.path());
        cache = syncWait(boxes.openBox(u"tmdb_cache"_s));
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        config.apiLanguage = [] { return u"tr-TR"_s; };
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, scheduler, nullptr);
        people = std::make_unique<PersonService>(
            PersonService::Dependencies{tmdb.get(), &boxes, &clock, &scheduler, [] { return u"tr-TR"_s; }});
    }

    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> cache;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeTmdbServer fake;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<PersonService> people;
};

} // namespace

TEST_F(PersonServiceTest, CreditsAreUniqueByIdMostPopularFirstAndCutTo60)
{
    QCborArray cast;
    for (int i = 1; i <= 80; ++i)
        cast.append(castEntry(i, i % 2 ? u"movie"_s : u"tv"_s, i));
    cast.append(castEntry(80, u"movie"_s, 1000));     // a second role in title 80: the first stays
    cast.append(castEntry(5, u"tv"_s, 500));          // a series sharing a movie's id: dropped
    cast.append(QCborMap{{u"id"_s, 900}, {u"popularity"_s, 900.0}}); // no title: dropped
    cast.append(QCborMap{{u"id"_s, u"x"_s}, {u"title"_s, u"Bad"_s}}); // unreadable: skipped
    cast.append(castEntry(81, u"movie"_s, 70, 10));   // equal popularity: more votes first
    fake.setAnswer(u"/person/287"_s, 200, personAnswer(287, u"Bio"_s, cast));

    const std::optional<PersonDetails> person = syncWait(people->getPerson(287));
    ASSERT_TRUE(person.has_value());
    EXPECT_EQ(person->name, u"Brad Pitt"_s);
    ASSERT_EQ(person->credits.size(), PersonDetails::kMaxCredits);
    EXPECT_EQ(person->credits.first().id, 80);
    EXPECT_EQ(person->credits.first().popularity, 80.0);
    // 80 .. 71, then 81 (70 with votes) before 70, ...: the 60 most popular.
    EXPECT_EQ(person->credits.at(10).id, 81);
    EXPECT_EQ(person->credits.at(11).id, 70);
    EXPECT_EQ(person->credits.last().id, 22);
    EXPECT_EQ(person->credits.first().year(), u"2021"_s);
    EXPECT_EQ(person->movieCredits().size() + person->tvCredits().size(), 60);
    EXPECT_TRUE(person->movieCredits().first().isMovie());
    EXPECT_FALSE(person->tvCredits().first().isMovie());

    // One request: the language it asks itself, no second one added; combined credits.
    ASSERT_EQ(fake.requestsFor(u"/person/287"_s).size(), 1);
    const HttpTestRequest sent = fake.requestsFor(u"/person/287"_s).first();
    EXPECT_EQ(sent.query.allQueryItemValues(u"language"_s), QStringList{u"tr-TR"_s});
    EXPECT_EQ(sent.query.queryItemValue(u"append_to_response"_s), u"combined_credits"_s);
}

TEST_F(PersonServiceTest, TheCachedAnswerIsUsedForJustUnderSevenDays)
{
    fake.setAnswer(u"/person/287"_s, 200, personAnswer(287, u"Bio"_s, {castEntry(1, u"movie"_s, 1)}));
    ASSERT_TRUE(syncWait(people->getPerson(287)).has_value());
    syncWait(cache->flush());
    const QCborMap stored = cache->get(u"person_tr-TR_287"_s).toMap();
    EXPECT_TRUE(stored.value(u"cached_at"_s).toString().endsWith(u'Z')) << stored.value(u"cached_at"_s).toString().toStdString();
    EXPECT_TRUE(stored.contains(u"combined_credits"_s)); // the raw answer is kept

    struct Case {
        qint64 age;
        int requests; // asked again?
    };
    const Case cases[] = {{6 * 86'400'000LL + 23 * 3'600'000LL, 0}, {7 * 86'400'000LL, 1}};
    for (const Case &c : cases) {
        syncWait(cache->put(u"person_tr-TR_287"_s, stored));
        const qint64 stamped = QDateTime::fromString(stored.value(u"cached_at"_s).toString(), Qt::ISODateWithMs)
                                   .toMSecsSinceEpoch();
        clock.setEpochMs(stamped + c.age);
        const int before = fake.requestsFor(u"/person/287"_s).size();
        ASSERT_TRUE(syncWait(people->getPerson(287)).has_value());
        EXPECT_EQ(fake.requestsFor(u"/person/287"_s).size() - before, c.requests) << c.age;
    }

    // An entry of an older version, stamped in local time without a zone, still reads.
    QCborMap local = stored;
    local.insert(u"cached_at"_s, clock.nowLocal().toString(Qt::ISODateWithMs));
    ASSERT_FALSE(local.value(u"cached_at"_s).toString().endsWith(u'Z'));
    syncWait(cache->put(u"person_tr-TR_287"_s, local));
    const int before = fake.requestsFor(u"/person/287"_s).size();
    ASSERT_TRUE(syncWait(people->getPerson(287)).has_value());
    EXPECT_EQ(fake.requestsFor(u"/person/287"_s).size(), before);

    // A damaged entry only skips the cache.
    syncWait(cache->put(u"person_tr-TR_287"_s, QCborMap{{u"id"_s, 287}, {u"cached_at"_s, u"yesterday"_s}}));
    LogCapture log;
    ASSERT_TRUE(syncWait(people->getPerson(287)).has_value());
    EXPECT_TRUE(log.contains(u"PersonService cache read error (person_tr-TR_287): unreadable cached_at"_s));
}

TEST_F(PersonServiceTest, EnglishBiographyAndFailures)
{
    fake.setAnswer(u"/person/1"_s, 200, personAnswer(1, u"  \n "_s, {}));
    EXPECT_EQ(syncWait(people->getBiographyEnglish(1)), std::nullopt);
    EXPECT_EQ(fake.requestsFor(u"/person/1"_s).last().query.queryItemValue(u"language"_s), u"en-US"_s);
    fake.setAnswer(u"/person/2"_s, 200, personAnswer(2, u" Born in Oklahoma. "_s, {}));
    EXPECT_EQ(syncWait(people->getBiographyEnglish(2)), u" Born in Oklahoma. "_s);
    EXPECT_TRUE(cache->contains(u"person_en-US_2"_s));

    EXPECT_EQ(syncWait(people->getPerson(404)), std::nullopt); // TMDB's 404
    fake.setAnswer(u"/person/3"_s, 200, "[1, 2]");
    EXPECT_EQ(syncWait(people->getPerson(3)), std::nullopt);
    fake.setAnswer(u"/person/4"_s, 200, R"({"name": "no id"})");
    LogCapture log;
    EXPECT_EQ(syncWait(people->getPerson(4)), std::nullopt);
    EXPECT_TRUE(log.contains(u"PersonService getPerson error (4, tr-TR): "_s));
    EXPECT_FALSE(cache->contains(u"person_tr-TR_4"_s));
}
