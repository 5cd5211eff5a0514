// The test suite's fake TMDB (support/fake_tmdb_server.h) as a process of its own, for the road
// walks that drive the real program against it. It answers TMDB's API version 3 and its image
// service with the recorded answers of the tests: every title searched is found and has a
// record (the echo catalogue), and the series "Game of Thrones" is found by its recorded search
// page and has its recorded details, cast included, images and first season. Every member of
// that cast has a person page: the recorded person with its biography and combined credits
// (the one person on record, whatever the id). Seasons without a recording are unknown (404).
//
//   fake_tmdb_host
//
// Prints the API's address, the image service's and the key the fake takes, a line each, then
// serves until killed.
#include "support/fake_tmdb_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() > 1) {
        std::fprintf(stderr, "usage: fake_tmdb_host\n");
        return 2;
    }
    FakeTmdbServer tmdb;
    tmdb.setEchoCatalogue(true);
    tmdb.setQueryAnswer(u"/search/tv"_s, u"Game of Thrones"_s, 200, FakeTmdbServer::fixture(u"jd_search-tv.json"_s));
    const QByteArray person = FakeTmdbServer::fixture(u"ceg_people_details_with_append_to_response.json"_s);
    const QJsonObject series =
        QJsonDocument::fromJson(FakeTmdbServer::fixture(u"ceg_tv_series_details_with_append_to_response.json"_s)).object();
    const QJsonArray cast = series.value(u"credits"_s).toObject().value(u"cast"_s).toArray();
    for (const QJsonValue &member : cast) {
        const qint64 id = member.toObject().value(u"id"_s).toInteger();
        if (id > 0)
            tmdb.setAnswer(u"/person/"_s + QString::number(id), 200, person);
    }
    std::printf("%s\n%s\n%s\n", qPrintable(tmdb.apiBase()), qPrintable(tmdb.imageBase()), FakeTmdbServer::kApiKey);
    std::fflush(stdout);
    return app.exec();
}
