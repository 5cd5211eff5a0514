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
        {u"/go?to=http%3A%2F%2Fh.tv%2Fplayer_api.php%3Fusername%3Du1%26password%3Dp1&n=x"_s,
         u"/go?to=http%3A%2F%2Fh.tv%2Fplayer_api.php%3Fusername%3D***%26password%3D***&n=x"_s},
        {u"/go?to=http%3A%2F%2Fh.tv%2Flive%2Falice%2Fs3cret%2F1.ts"_s, u"/go?to=http%3A%2F%2Fh.tv%2Flive%2F***%2F***%2F1.ts"_s},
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

// Forms in which Xtream accounts and other secrets reach log lines: M3U exports, raw
// passwords in path segments, JSON bodies and percent-encoded links.
TEST(Redactor, MasksEveryCredentialForm)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // The short live form of Xtream M3U exports.
        {u"http://h:8080/alice/s3cret/123"_s, u"http://h:8080/***/***/123"_s},
        {u"open http://h:8080/alice/s3cret/123.ts failed"_s, u"open http://h:8080/***/***/123.ts failed"_s},
        // A user name that is a kind word reads as a stream URL too: the three segments after
        // the host are masked, whichever reading is meant.
        {u"http://h:8080/movie/s3cret/4567"_s, u"http://h:8080/***/***/***"_s},
        {u"http://h/Live/alice/1pass/123.ts"_s, u"http://h/***/***/***/123.ts"_s},
        {u"/go?to=http%253A%252F%252Fh%252Fmovie%252Fs3cret%252F4567"_s,
         u"/go?to=http%253A%252F%252Fh%252F***%252F***%252F***"_s},
        // Raw characters inside path segments.
        {u"http://h/live/alice/p&ss/1.ts"_s, u"http://h/live/***/***/1.ts"_s},
        {u"http://h/live/alice/p#ss/1.ts"_s, u"http://h/live/***/***/1.ts"_s},
        {u"http://h/live/al ice/p ss?/1.ts"_s, u"http://h/live/***/***/1.ts"_s},
        {u"http://h:8080/al ice/p&s#s/77"_s, u"http://h:8080/***/***/77"_s},
        // Any case of the kind.
        {u"http://h/LIVE/alice/s3cret/1.ts"_s, u"http://h/LIVE/***/***/1.ts"_s},
        {u"http://h/Movie/alice/s3cret/1.mkv"_s, u"http://h/Movie/***/***/1.mkv"_s},
        // JSON-escaped slashes.
        {u"{\"url\":\"http:\\/\\/h\\/live\\/u1\\/p1\\/1.ts\"}"_s,
         u"{\"url\":\"http:\\/\\/h\\/live\\/***\\/***\\/1.ts\"}"_s},
        {u"http:\\/\\/h:8080\\/u1\\/p1\\/9"_s, u"http:\\/\\/h:8080\\/***\\/***\\/9"_s},
        // Percent-encoded links, once and twice.
        {u"/go?to=http%3A%2F%2Fh%3A8080%2Falice%2Fs3cret%2F12&n=1"_s,
         u"/go?to=http%3A%2F%2Fh%3A8080%2F***%2F***%2F12&n=1"_s},
        {u"u=http%253A%252F%252Fh%252Fseries%252Falice%252Fs3cret%252F1.mp4"_s,
         u"u=http%253A%252F%252Fh%252Fseries%252F***%252F***%252F1.mp4"_s},
        // User info.
        {u"http://alice:s3cret@h/"_s, u"http://***@h/"_s},
        {u"http://alice@h:80/get.php"_s, u"http://***@h:80/get.php"_s},
        {u"u=http%3A%2F%2Falice%3As3cret%40h%2F"_s, u"u=http%3A%2F%2F***%40h%2F"_s},
        // Key names that carry a secret name.
        {u"{\"xtream_password\":\"hunter2\",\"xtream_username\":\"bob\"}"_s,
         u"{\"xtream_password\":\"***\",\"xtream_username\":\"***\"}"_s},
        {u"{\"password\": \"a\\\"b\"}"_s, u"{\"password\": \"***\"}"_s},
        {u"xtream_password=abc&x=1"_s, u"xtream_password=***&x=1"_s},
        // Quoted values, closed or not.
        {u"password='abc def' next"_s, u"password='***' next"_s},
        {u"password=\"abc def"_s, u"password=\"***"_s},
        {u"{'username': 'bob', 'id': 3}"_s, u"{'username': '***', 'id': 3}"_s},
        // A percent-encoded "&" belongs to the value; the encoded form ends at its own separator.
        {u"get.php?username=u1&password=ab%26cd&type=m3u"_s, u"get.php?username=***&password=***&type=m3u"_s},
        {u"u=h%2Fget.php%3Fusername%3Du1%26password%3Dab%2526cd%26type%3Dm3u"_s,
         u"u=h%2Fget.php%3Fusername%3D***%26password%3D***%26type%3Dm3u"_s},
        // Ordinary text stays as it is.
        {u"Loaded 120 channels from http://h.tv/get.php in 3 s"_s,
         u"Loaded 120 channels from http://h.tv/get.php in 3 s"_s},
        {u"see https://example.com/docs/live and https://example.com/a/b"_s,
         u"see https://example.com/docs/live and https://example.com/a/b"_s},
        {u"Player: 1920/1080/60 at 12:00"_s, u"Player: 1920/1080/60 at 12:00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactSecrets(c.input), c.expected) << c.input.toStdString();
}

// Forms the earlier rules let through: libmpv's sentence around an address, the short form
// glued to what precedes it or with more after its id, a stream path without an id, short
// and percent-encoded field names, unquoted values, and the local proxy's address.
TEST(Redactor, MasksTheFormsOfLogSentencesAndOddPanels)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // libmpv's line on the local proxy's address: the upstream is written out and
        // redacted, the proof goes, the sentence's full stop stays.
        {u"stream: Failed to open http://127.0.0.1:4567/ts?u=aHR0cDovL2gvbGl2ZS91L3AvMS50cw%3D%3D&t=0123456789abcdef0123456789abcdef&ua=Tivalo%2F1.0."_s,
         u"stream: Failed to open http://127.0.0.1:4567/ts?u=http://h/live/***/***/1.ts&t=***&ua=Tivalo%2F1.0."_s},
        {u"{\"url\":\"http:\\/\\/127.0.0.1:1\\/ts?t=abc&u=aHR0cDovL2gvdS9wLzk\"}"_s,
         u"{\"url\":\"http:\\/\\/127.0.0.1:1\\/ts?t=***&u=http://h/***/***/9\"}"_s},
        // An upstream that cannot be read back, or holds a line break, goes whole.
        {u"open http://127.0.0.1:9/ts?u=%%%%&t=0123 failed"_s, u"open http://127.0.0.1:9/ts?u=***&t=*** failed"_s},
        {u"open http://127.0.0.1:9/ts?u=aHR0cDovL2gKeA&t=0123 failed"_s, u"open http://127.0.0.1:9/ts?u=***&t=*** failed"_s},
        {u"stream: Failed to open http://host:8080/alice/s3cret/123.ts."_s,
         u"stream: Failed to open http://host:8080/***/***/123.ts."_s},
        {u"(http://host:8080/alice/s3cret/123), next"_s, u"(http://host:8080/***/***/123), next"_s},
        // Glued to the character before the scheme.
        {u"a%3Dhttp://host:8080/alice/s3cret/123.ts"_s, u"a%3Dhttp://host:8080/***/***/123.ts"_s},
        {u"%22http%3A%2F%2Fhost%3A8080%2Falice%2Fs3cret%2F123.ts"_s, u"%22http%3A%2F%2Fhost%3A8080%2F***%2F***%2F123.ts"_s},
        {u"x_http://host:8080/alice/s3cret/123"_s, u"x_http://host:8080/***/***/123"_s},
        {u"1http://host:8080/alice/s3cret/123"_s, u"1http://host:8080/***/***/123"_s},
        // More after the id.
        {u"http://host:8080/alice/s3cret/123/"_s, u"http://host:8080/***/***/123/"_s},
        {u"http://host:8080/alice/s3cret/123_1"_s, u"http://host:8080/***/***/123_1"_s},
        {u"http://host:8080/alice/s3cret/123abc"_s, u"http://host:8080/***/***/123abc"_s},
        // A stream path that ends after the password.
        {u"GET http://host/live/alice/s3cret failed"_s, u"GET http://host/live/***/*** failed"_s},
        {u"GET http://host/movie/alice/s3cret"_s, u"GET http://host/movie/***/***"_s},
        // Other path kinds.
        {u"http://host/hls/alice/s3cret/123/index.m3u8"_s, u"http://host/hls/***/***/123/index.m3u8"_s},
        {u"http://host/play/alice/s3cret/123"_s, u"http://host/play/***/***/123"_s},
        // Short and percent-encoded field names.
        {u"GET http://host/get.php?user=alice&pw=s3cret&type=m3u"_s, u"GET http://host/get.php?user=***&pw=***&type=m3u"_s},
        {u"GET /get.php?%75sername=alice&%70assword=s3cret"_s, u"GET /get.php?username=***&password=***"_s},
        {u"next=%2Fget.php%3F%2570assword%3Ds3cret"_s, u"next=%2Fget.php%3Fpassword%3D***"_s},
        // Unquoted values.
        {u"password: s3cret"_s, u"password: ***"_s},
        {u"login with user: alice token: abc123 done"_s, u"login with user: *** token: *** done"_s},
        // Ordinary text stays as it is.
        {u"TsProxy: PMT ayrıştırma hatası, passthrough: bad section"_s,
         u"TsProxy: PMT ayrıştırma hatası, passthrough: bad section"_s},
        {u"user_agent=Tivalo/1.0&x=1"_s, u"user_agent=Tivalo/1.0&x=1"_s},
        {u"GET http://host/ts/segment.ts failed"_s, u"GET http://host/ts/segment.ts failed"_s},
        {u"100% done, %2F stays"_s, u"100% done, %2F stays"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactSecrets(c.input), c.expected) << c.input.toStdString();
}

// Punctuation RFC 3986 lets stand raw in user info and query values, credentials carried as
// base64 of "user:password", and query names of CDN signatures and panel logins.
TEST(Redactor, MasksCredentialsWithRawPunctuationAndInOtherNames)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // User info with sub-delimiters, the password with a colon.
        {u"GET http://al'ice:pa'ss@h:8080/get.php failed"_s, u"GET http://***@h:8080/get.php failed"_s},
        {u"http://u!$&'()*+,;=:p!$&'()*+,;=:x@h/"_s, u"http://***@h/"_s},
        {u"{\"url\":\"http:\\/\\/o'neil:s3'cret@h\\/x\"}"_s, u"{\"url\":\"http:\\/\\/***@h\\/x\"}"_s},
        // A query value runs over a raw quote and the other sub-delimiters.
        {u"GET /get.php?username=bob&password=Pw9'secret&type=m3u"_s, u"GET /get.php?username=***&password=***&type=m3u"_s},
        {u"GET /get.php?password=a(b)!c*d'e,f;g=h$i+j:k@l/m?n&x=1"_s, u"GET /get.php?password=***&x=1"_s},
        // Values that open with a quote: each ends where a query value ends.
        {u"GET /get.php?username='al)ce=1.&password='s3=cret&type=m3u"_s,
         u"GET /get.php?username='***&password='***&type=m3u"_s},
        {u"GET /get.php?password='ab'cd&type=m3u"_s, u"GET /get.php?password=***&type=m3u"_s},
        {u"login with password='a&b' done"_s, u"login with password='***' done"_s},
        // A raw "/" in a query value is no path segment.
        {u"GET http://h:8080/player_api.php?username=al/ice&password=/6&action=x"_s,
         u"GET http://h:8080/player_api.php?username=***&password=***&action=x"_s},
        // Base64 of user:password in a path segment or a query value, padded or not.
        {u"GET http://h/stream/YWxpY2U6czNjcmV0/index.m3u8"_s, u"GET http://h/stream/***/index.m3u8"_s},
        {u"GET http://h/auth/dTpw/index.m3u8"_s, u"GET http://h/auth/***/index.m3u8"_s},
        {u"GET http://h/play.php?auth=YWxpY2U6czNjcmV0IQ==&id=4"_s, u"GET http://h/play.php?auth=***&id=4"_s},
        {u"GET http://h/play.php?auth=YWxpY2U6czNjcmV0IQ&id=4"_s, u"GET http://h/play.php?auth=***&id=4"_s},
        {u"/go?to=http%3A%2F%2Fh%2Fstream%2FYWxpY2U6czNjcmV0%2Findex.m3u8"_s,
         u"/go?to=http%3A%2F%2Fh%2Fstream%2F***%2Findex.m3u8"_s},
        // Query names of signed links and panel logins.
        {u"GET http://cdn/a.m3u8?sig=ab12cd&auth_key=1700000000-0-0-f00d&wmsAuthSign=c2VydmVy&x=1"_s,
         u"GET http://cdn/a.m3u8?sig=***&auth_key=***&wmsAuthSign=***&x=1"_s},
        {u"GET http://h/get.php?login=alice&u=alice&p=s3cret&type=m3u"_s,
         u"GET http://h/get.php?login=***&u=***&p=***&type=m3u"_s},
        {u"u=http%3A%2F%2Fh%2Fget.php%3Fu%3Dalice%26p%3Ds3cret%26n%3D1"_s,
         u"u=http%3A%2F%2Fh%2Fget.php%3Fu%3D***%26p%3D***%26n%3D1"_s},
        // Not credentials: base64 that is no user:password pair, longer names ending in the
        // short ones, a quoted value already masked, and a proxy address's upstream.
        {u"GET http://h/stream/aGVsbG8gd29ybGQ/index.m3u8?id=YWJj"_s,
         u"GET http://h/stream/aGVsbG8gd29ybGQ/index.m3u8?id=YWJj"_s},
        {u"GET http://h/img?src=aHR0cDovL2gvYS5wbmc"_s, u"GET http://h/img?src=aHR0cDovL2gvYS5wbmc"_s},
        {u"GET http://h/a?menu=1&step=2&design=x&ua=Tivalo%2F1.0"_s, u"GET http://h/a?menu=1&step=2&design=x&ua=Tivalo%2F1.0"_s},
        {u"password='abc def' next"_s, u"password='***' next"_s},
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
