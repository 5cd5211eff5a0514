/*
 * Plays a panel from canned or generated JSON held in memory. The factories fill an
 * XtreamPanelData, and the server hands its parts out by action, unless a test has scripted or
 * refused that action. Stream, catch-up and guide requests have handlers of their own, each
 * checking the credentials in the way they are encoded in that kind of address. The routes capture
 * `this`, so the server object must not move or die while requests can arrive.
 */
#include "support/fake_xtream_server.h"

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;

// A missing fixture ends the program through qFatal, so a wrong name cannot pass as an empty
// answer.
QByteArray XtreamPanelData::fixture(const QString &name)
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/xtream/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("FakeXtreamServer: missing fixture %s", qPrintable(name));
    return file.readAll();
}

namespace {

// Ids count up from `first` while names count from 0: ("Live", 1, 40) runs from id "1", "Live 0"
// to id "40", "Live 39". The prefix goes in unescaped, so it must be plain JSON text. A count of 0
// gives "[]".
QByteArray categories(const char *prefix, int first, int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += R"({"category_id":")" + QByteArray::number(first + i) + R"(","category_name":")" + prefix + ' '
            + QByteArray::number(i) + R"(","parent_id":0})";
    }
    return out + ']';
}

} // namespace

// Only series 301 and movie 201 have details here; playerApi() answers "[]" for other ids.
XtreamPanelData XtreamPanelData::quirky()
{
    XtreamPanelData d;
    d.account = fixture(u"account.json"_s);
    d.liveCategories = fixture(u"live_categories.json"_s);
    d.vodCategories = fixture(u"vod_categories.json"_s);
    d.seriesCategories = fixture(u"series_categories.json"_s);
    d.liveStreams = fixture(u"live_streams.json"_s);
    d.vodStreams = fixture(u"vod_streams.json"_s);
    d.series = fixture(u"series.json"_s);
    d.seriesInfo.insert(u"301"_s, fixture(u"series_info.json"_s));
    d.vodInfo.insert(u"201"_s, R"({"info":{"name":"Movie A","duration":"01:40:00"},"movie_data":{"stream_id":201}})");
    return d;
}

// Live, movies and series share one category list. The detail tables stay empty, so every detail
// request gets "[]" unless a test fills them through data().
XtreamPanelData XtreamPanelData::unlistedCategories()
{
    XtreamPanelData d;
    d.account = fixture(u"account.json"_s);
    d.liveCategories = fixture(u"categories_spaced_names.json"_s);
    d.vodCategories = d.liveCategories;
    d.seriesCategories = d.liveCategories;
    d.liveStreams = fixture(u"live_streams_unlisted_categories.json"_s);
    d.vodStreams = fixture(u"vod_streams_unlisted_categories.json"_s);
    d.series = fixture(u"series_unlisted_categories.json"_s);
    return d;
}

// Everything follows from the index, with no randomness, so the same counts give the same bytes on
// each run. A count of 0 gives an empty list, "[]".
XtreamPanelData XtreamPanelData::generated(int live, int movies, int series)
{
    XtreamPanelData d;
    d.account = R"({"user_info":{"auth":1,"status":"Active"},"server_info":{"url":"127.0.0.1"}})";
    // The three kinds get separate id ranges, 1 to 40, 1000 to 1039 and 2000 to 2039, so a
    // category id also tells its kind.
    constexpr int kCategories = 40;
    d.liveCategories = categories("Live", 1, kCategories);
    d.vodCategories = categories("Movies", 1000, kCategories);
    d.seriesCategories = categories("Series", 2000, kCategories);

    // Panels write JSON with PHP's defaults: "/" escaped as "\/" and every character beyond
    // ASCII as a "\u" escape; about one name in four holds Turkish letters.
    QByteArray out;
    // An estimate of 450 bytes a channel, plus the two brackets, spares the text from being copied
    // again and again as it grows; 100,000 channels reserve 45 MB. A low estimate costs only time.
    out.reserve(qsizetype(live) * 450 + 2);
    out += '[';
    // The index decides which variants a channel shows: every fourth has an escaped Turkish name,
    // every third the text "null" as its guide id, every second a custom_sid and every tenth an
    // archive of "3". Channel 0 has them all, channel 1 none.
    for (int i = 0; i < live; ++i) {
        if (i)
            out += ',';
        // Channel ids start at 100000, movies at 500000 and series at 700000, so they stay
        // distinct up to 400,000 channels and 200,000 movies.
        const QByteArray id = QByteArray::number(100000 + i);
        // Must use the same first id as the category list above. Channel 41 gets 1 + 41 % 40 = 2,
        // the category named "Live 1".
        const QByteArray category = QByteArray::number(1 + i % kCategories);
        // Real panels mix numbers and numeric text within one list.
        out += R"({"num":)" + QByteArray::number(i + 1) + R"(,"name":")"
            + (i % 4 ? QByteArray("TR: Kanal " + id + " HD") : QByteArray("TR: \\u00c7ocuk Kanal\\u0131 " + id + " FHD"))
            + R"(","stream_type":"live","stream_id":)" + id
            + R"(,"stream_icon":"http:\/\/picons.example-cdn.com:8080\/images\/logos\/2024\/channels\/tr\/)"
            + id + R"(_hd_transparent_logo.png","epg_channel_id":")" + (i % 3 ? "kanal" + id + ".hd.tr" : QByteArray("null"))
            + R"(","added":")" + QByteArray::number(1600000000 + i) + R"(","is_adult":"0","category_id":")" + category
            + R"(","category_ids":[)" + category + R"(],"custom_sid":")"
            + (i % 2 ? QByteArray() : "1:0:19:" + QByteArray::number(i, 16).toUpper() + ":7D0:A9:6400000:0:0:0:")
            + R"(","tv_archive":)" + (i % 10 == 0 ? "1" : "0")
            + R"(,"direct_source":"","tv_archive_duration":")" + (i % 10 == 0 ? "3" : "0")
            + R"(","thumbnail":""})";
    }
    out += ']';
    d.liveStreams = out;

    // `d.liveStreams` shares its bytes with `out` until here. Clearing `out` detaches it, so the
    // finished list stays intact while the buffer is filled anew.
    out.clear();
    out.reserve(qsizetype(movies) * 600 + 2);
    out += '[';
    for (int i = 0; i < movies; ++i) {
        if (i)
            out += ',';
        const QByteArray id = QByteArray::number(500000 + i);
        const QByteArray category = QByteArray::number(1000 + i % kCategories);
        // Years run from 1990 to 2024 and then repeat: movie 35 is from 1990 again.
        const QByteArray year = QByteArray::number(1990 + i % 35);
        const QByteArray title = i % 4 ? QByteArray("Film " + id) : QByteArray("G\\u00fczel G\\u00fcnler " + id);
        // The name carries the year and the title does not: movie 1 is "Film 500001 (1991)" with
        // the title "Film 500001". The raw string with the delimiter x is needed because its text
        // holds a parenthesis followed by a quote, which would end a plain raw string.
        out += R"({"num":)" + QByteArray::number(i + 1) + R"(,"name":")" + title + " (" + year
            + R"x()","title":")x" + title + R"(","year":")" + year + R"(","stream_type":"movie","stream_id":)" + id
            + R"(,"stream_icon":"https:\/\/image.tmdb.example\/t\/p\/w600_and_h900_bestv2\/qJ2tW6WMUDux911r6m7haRef0WH)"
            + id + R"(.jpg","rating":")" + QByteArray::number(5 + i % 5) + R"(.5","rating_5based":3.8,"tmdb":")"
            + QByteArray::number(10000 + i) + R"(","trailer":")" + (i % 2 ? QByteArray() : "yt" + id + "Kq9")
            + R"(","added":")" + QByteArray::number(1600000000 + i)
            + R"(","is_adult":"0","category_id":")" + category + R"(","category_ids":[)" + category
            + R"(],"container_extension":")" + (i % 4 ? "mp4" : "mkv") + R"(","custom_sid":"","direct_source":""})";
    }
    out += ']';
    d.vodStreams = out;

    out.clear();
    out.reserve(qsizetype(series) * 1400 + 2);
    out += '[';
    for (int i = 0; i < series; ++i) {
        if (i)
            out += ',';
        const QByteArray id = QByteArray::number(700000 + i);
        const QByteArray category = QByteArray::number(2000 + i % kCategories);
        // One digit completes the day, so dates stay valid, from 2018-09-10 to 2018-09-19.
        const QByteArray date = "2018-09-1" + QByteArray::number(i % 10);
        // The rating is numeric text from 0 to 9 and rating_5based a bare number from 0 to 4, each
        // cycling on its own: series 7 has "7" and 2.
        out += R"({"num":)" + QByteArray::number(i + 1) + R"(,"name":"Dizi )" + id + R"(","title":"Dizi )" + id
            + R"(","year":"2018","stream_type":"series","series_id":)" + id
            + R"(,"cover":"https:\/\/image.tmdb.example\/t\/p\/w600_and_h900_bestv2\/)" + id
            + R"(.jpg","plot":"Bir ailenin y\u0131llar s\u00fcren hik\u00e2yesi; ku\u015faklar boyu s\u00fcren bir s\u0131rr\u0131n pe\u015finde. \u0130stanbul'da ge\u00e7en dizi, \u00fc\u00e7 karde\u015fin hayat\u0131n\u0131 anlat\u0131yor. Ge\u00e7mi\u015fin g\u00f6lgesi b\u00fcy\u00fcd\u00fck\u00e7e aile yeniden bir araya gelmek zorunda kal\u0131r.","cast":"Oyuncu Bir, Oyuncu \u0130ki, Oyuncu \u00dc\u00e7, Oyuncu D\u00f6rt","director":"Y\u00f6netmen )"
            + id + R"(","genre":"Dram \/ Gerilim \/ Aile","releaseDate":")" + date + R"(","release_date":")" + date
            + R"(","last_modified":")" + QByteArray::number(1600000000 + i) + R"(","rating":")"
            + QByteArray::number(i % 10) + R"(","rating_5based":)" + QByteArray::number(i % 5)
            + R"(,"backdrop_path":["https:\/\/image.tmdb.example\/t\/p\/w1280\/xOMo8BRK7PfcJv9JCnx7s5hj0PX)" + id
            + R"(.jpg","https:\/\/image.tmdb.example\/t\/p\/w1280\/8rpDcsfLJypbO6vREc0547VKqEv)" + id
            + R"(.jpg"],"youtube_trailer":"","tmdb":")" + QByteArray::number(20000 + i)
            + R"(","episode_run_time":"45","category_id":")" + category + R"(","category_ids":[)" + category + "]}";
    }
    out += ']';
    d.series = out;
    return d;
}

FakeXtreamServer::FakeXtreamServer(QString username, QString password, XtreamPanelData data)
    : m_username(std::move(username)), m_password(std::move(password)), m_data(std::move(data))
{
    m_server.route("GET", u"/player_api.php"_s,
                   [this](const HttpTestRequest &request, HttpTestReply &reply) { playerApi(request, reply); });
    // One handler serves all three kinds and does not look at which was asked for.
    for (const QString &kind : {u"/live/*"_s, u"/movie/*"_s, u"/series/*"_s})
        m_server.route("GET", kind, [this](const HttpTestRequest &request, HttpTestReply &reply) { stream(request, reply); });
    m_server.route("GET", u"/streaming/timeshift.php"_s, [this](const HttpTestRequest &request, HttpTestReply &reply) {
        // Form encoding: "+" is a blank.
        auto formValue = [&](const QString &key) {
            // Blanks must be restored before percent-decoding. The raw value "a+b%2Bc" first
            // becomes "a b%2Bc" and then "a b+c"; decoding first would turn the escaped plus into
            // a blank too.
            QString raw = request.query.queryItemValue(key, QUrl::FullyEncoded);
            return QUrl::fromPercentEncoding(raw.replace(u'+', u' ').toUtf8());
        };
        const bool allowed = formValue(u"username"_s) == m_username && formValue(u"password"_s) == m_password;
        // Four packets' worth of the transport stream sync byte 0x47, 752 bytes, so a sync byte
        // stands at every packet start.
        reply.send(allowed ? 200 : 403, allowed ? QByteArray(188 * 4, '\x47') : QByteArray());
    });
    m_server.route("GET", u"/xmltv.php"_s, [this](const HttpTestRequest &request, HttpTestReply &reply) {
        const bool allowed = request.query.queryItemValue(u"username"_s, QUrl::FullyDecoded) == m_username
            && request.query.queryItemValue(u"password"_s, QUrl::FullyDecoded) == m_password;
        // Counted before the credentials decide, so guide requests answered with 403 show up in
        // requests() as well.
        m_counts[u"xmltv.php"_s] += 1;
        if (!allowed) {
            reply.send(403, QByteArray());
            return;
        }
        reply.send(200, R"(<?xml version="1.0" encoding="UTF-8"?><tv><channel id="news.one"><display-name>News One</display-name></channel></tv>)");
    });
}

QString FakeXtreamServer::address() const { return u"http://127.0.0.1:"_s + QString::number(m_server.port()); }

// A second call for the same action replaces the first, and the answer stays until clearAnswer().
// It does not lift a refuse(), which playerApi() checks earlier.
void FakeXtreamServer::answer(const QString &action, Answer answer) { m_answers.insert(action, std::move(answer)); }

// The checks run in a fixed order: count, refusal, credentials, scripted answer, panel data. A
// scripted answer is therefore seen only with the right credentials, while a refusal hits every
// caller.
void FakeXtreamServer::playerApi(const HttpTestRequest &request, HttpTestReply &reply)
{
    // QUrlQuery reads "+" as itself; the client encodes blanks as "%20".
    const QString user = request.query.queryItemValue(u"username"_s, QUrl::FullyDecoded);
    const QString pass = request.query.queryItemValue(u"password"_s, QUrl::FullyDecoded);
    const QString action = request.query.queryItemValue(u"action"_s, QUrl::FullyDecoded);
    // Counting comes first so that a test can also see attempts that were refused or had wrong
    // credentials, such as a client's retries.
    m_counts[action] += 1;
    if (m_refused.value(action)) {
        reply.cutOff();
        return;
    }
    if (user != m_username || pass != m_password) {
        reply.send(200, R"({"user_info":{"auth":0}})", {{"Content-Type", "application/json"}});
        return;
    }
    const auto scripted = m_answers.constFind(action);
    if (scripted != m_answers.constEnd()) {
        const Answer &a = *scripted;
        // Tests whether a cut is set, not its value: a cut after 0 bytes is a real one and sends
        // the head with no body.
        if (!a.cutAfter) {
            reply.send(a.status, a.body, {{"Content-Type", "application/json"}});
        } else if (a.chunked) {
            // The transfer ends cleanly, the text does not: only the body itself shows it.
            reply.writeHead(a.status, {{"Content-Type", "application/json"}});
            reply.write(a.body.left(*a.cutAfter));
            reply.end();
        } else {
            // Announces the full size and then breaks off. With a body of 1000 bytes and a cut
            // after 400, the client is promised 1000, gets 400 and can tell from the transfer
            // itself that data is lacking.
            reply.writeHead(a.status, {{"Content-Type", "application/json"}}, a.body.size());
            reply.write(a.body.left(*a.cutAfter));
            reply.cutOff();
        }
        return;
    }
    // Reads `m_data` on each request, so changes made through data() show in the next answer. An
    // unknown action gets 404 with an empty body, but a known detail action with an unknown id
    // gets 200 with "[]".
    QByteArray body;
    int status = 200;
    if (action.isEmpty())
        body = m_data.account;
    else if (action == u"get_live_categories")
        body = m_data.liveCategories;
    else if (action == u"get_vod_categories")
        body = m_data.vodCategories;
    else if (action == u"get_series_categories")
        body = m_data.seriesCategories;
    else if (action == u"get_live_streams")
        body = m_data.liveStreams;
    else if (action == u"get_vod_streams")
        body = m_data.vodStreams;
    else if (action == u"get_series")
        body = m_data.series;
    else if (action == u"get_series_info")
        body = m_data.seriesInfo.value(request.query.queryItemValue(u"series_id"_s), "[]");
    else if (action == u"get_vod_info")
        body = m_data.vodInfo.value(request.query.queryItemValue(u"vod_id"_s), "[]");
    else
        status = 404;
    reply.send(status, body, {{"Content-Type", "application/json"}});
}

// Checks only the shape of the address and the credentials; the id and extension may be anything.
void FakeXtreamServer::stream(const HttpTestRequest &request, HttpTestReply &reply)
{
    // Segments as sent, decoded one by one: a "/" inside a password arrives as "%2F".
    QByteArray target = request.target;
    // The query goes first, since a "/" inside it would add segments and fail the count below.
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    // "/live/a%2Fb/pw/7.ts" gives five parts, the first one empty because of the leading "/".
    // Decoded before the split, the user name would make it six.
    const QList<QByteArray> parts = target.split('/');
    // "", kind, user, pass, "<id>.<ext>"
    if (parts.size() != 5) {
        reply.send(404, {});
        return;
    }
    // Only percent escapes are decoded here: in a path "+" stands for itself, unlike in the
    // catch-up query above.
    const QString user = QUrl::fromPercentEncoding(parts[2]);
    const QString pass = QUrl::fromPercentEncoding(parts[3]);
    if (user != m_username || pass != m_password) {
        reply.send(403, {});
        return;
    }
    // 1504 bytes, eight packets of sync bytes.
    reply.send(200, QByteArray(188 * 8, '\x47'), {{"Content-Type", "video/mp2t"}});
}
