#include "platform/log.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Redactor, MasksCredentialsAndTokens)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {u"http://h.tv:8080/live/alice/s3cret/123.ts"_s, u"http://h.tv:8080/live/***/***/123.ts"_s},
        {u"http://h.tv/movie/alice/s3cret/55.mkv"_s, u"http://h.tv/movie/***/***/55.mkv"_s},
        {u"http://h.tv/series/alice/s3cret/7.mp4"_s, u"http://h.tv/series/***/***/7.mp4"_s},
        {u"http://h.tv/timeshift/alice/s3cret/60/2024-01-01:10-00/9.ts"_s,
         u"http://h.tv/timeshift/***/***/60/2024-01-01:10-00/9.ts"_s},
        {u"GET http://h.tv/player_api.php?username=u1&password=p1&action=get_live_streams"_s,
         u"GET http://h.tv/player_api.php?username=***&password=***&action=get_live_streams"_s},
        {u"/ts?u=http%3A%2F%2Fh.tv%2Fplayer_api.php%3Fusername%3Du1%26password%3Dp1&t=x"_s,
         u"/ts?u=http%3A%2F%2Fh.tv%2Fplayer_api.php%3Fusername%3D***%26password%3D***&t=x"_s},
        {u"/ts?u=http%3A%2F%2Fh.tv%2Flive%2Falice%2Fs3cret%2F1.ts"_s, u"/ts?u=http%3A%2F%2Fh.tv%2Flive%2F***%2F***%2F1.ts"_s},
        {u"https://api.themoviedb.org/3/search/movie?api_key=abcdef123&query=x"_s,
         u"https://api.themoviedb.org/3/search/movie?api_key=***&query=x"_s},
        {u"Authorization: Bearer abc.def-ghi"_s, u"Authorization: Bearer ***"_s},
        {u"{\"password\":\"hunter2\",\"email\":\"a@b.c\"}"_s, u"{\"password\":\"***\",\"email\":\"a@b.c\"}"_s},
        {u"refresh failed for token eyJhbGciOi.eyJzdWIiOiIx.sig_part"_s, u"refresh failed for token ***"_s},
        {u"CloudSync: push ok (3 rows)"_s, u"CloudSync: push ok (3 rows)"_s},
        {u"http://h.tv/live/channel.m3u8"_s, u"http://h.tv/live/channel.m3u8"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactSecrets(c.input), c.expected) << c.input.toStdString();
}

TEST(LogCapture, SeesRedactedLinesOfItsLifetimeOnly)
{
    logLine(u"before"_s);
    LogCapture capture;
    logLine(u"player_api.php?username=bob&password=pw"_s);
    EXPECT_EQ(capture.lines(), QStringList{u"player_api.php?username=***&password=***"_s});
    EXPECT_FALSE(capture.contains(u"before"_s));
    EXPECT_FALSE(capture.contains(u"pw"_s));
}
