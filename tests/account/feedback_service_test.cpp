// Player failure reports as they land in the feedback outbox: the proxy address read back to
// the stream it played, credentials kept out, repeats and the per-run cap.
#include "account/feedback_service.h"

#include "playback/proxy/ts_proxy_request.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// A proxy address as the proxy makes it for `upstream`.
QString proxyAddress(const QString &upstream, quint16 port = 41234)
{
    const QByteArray u = TsProxyCheck::formEncode(upstream.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
    return u"http://127.0.0.1:"_s + QString::number(port) + u"/ts?u="_s + QString::fromLatin1(u) +
           u"&t=0123456789abcdef0123456789abcdef&ua=VLC%2F3.0"_s;
}

struct Outbox {
    QTemporaryDir dir;
    BoxStore store;
    FeedbackService feedback{store};

    Outbox()
    {
        store.setHome(dir.path());
        syncWait(store.openBox(Storage::Boxes::feedbackOutbox.name));
    }

    QList<QCborMap> rows() const
    {
        QList<QCborMap> out;
        auto box = store.openedBox(Storage::Boxes::feedbackOutbox.name);
        for (const QString &key : box->keys())
            out.append(box->get(key).toMap());
        return out;
    }
};

QString text(const QCborMap &map, const QString &key)
{
    return map.value(key).toString();
}

} // namespace

TEST(FeedbackService, ReadsTheStreamBehindAProxyAddress)
{
    const QString upstream = u"http://provider.example:8080/live/7.ts"_s;
    const QString proxied = proxyAddress(upstream);
    struct Case {
        const char *name;
        QString error;
        QString expected;
    };
    const QList<Case> cases = {
        {"one address, to the next blank", u"Failed to open "_s + proxied + u"\tnow"_s,
         u"Failed to open "_s + upstream + u"\tnow"_s},
        {"two addresses, any port", proxied + u" then "_s + proxyAddress(upstream, 5) + u" failed"_s,
         upstream + u" then "_s + upstream + u" failed"_s},
        {"padding cut off",
         u"open http://127.0.0.1:9/ts?u=%1 failed"_s.arg(
             QString::fromLatin1(QByteArray("http://a.example/x")
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))),
         u"open http://a.example/x failed"_s},
        {"no proxy address", u"tcp: Connection refused"_s, u"tcp: Connection refused"_s},
        {"not base64url: left, but without its token",
         u"open http://127.0.0.1:9/ts?u=%%%%&t=0123456789abcdef0123456789abcdef failed"_s,
         u"open http://127.0.0.1:9/ts?u=%%%%&t=*** failed"_s},
        {"not UTF-8: left, but without its token",
         u"open http://127.0.0.1:9/ts?u=%1&t=abcdef failed"_s.arg(
             QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64(QByteArray::Base64UrlEncoding))),
         u"open http://127.0.0.1:9/ts?u=__79&t=*** failed"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedbackService::withUpstreamUrls(c.error), c.expected) << c.name;
}

TEST(FeedbackService, SanitisesCredentialsAndAddresses)
{
    struct Case {
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
        {u"http://h.example:8080/live/alice/s3cret/7.ts"_s, u"http://h.example:8080/live/***/***/7.ts"_s},
        {u"http://h.example/alice/s3cret/7"_s, u"http://h.example/***/***/7"_s},
        {u"http://h.example/get.php?username=alice&password=s3cret&type=m3u"_s,
         u"http://h.example/get.php?username=***&password=***&type=m3u"_s},
        {u"http://alice:s3cret@h.example/7.ts"_s, u"http://***@h.example/7.ts"_s},
        {u"mail alice.b+tv@mail.example.com now"_s, u"mail ***@*** now"_s},
        {u"plain text"_s, u"plain text"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedbackService::sanitize(c.text), c.expected) << c.text.toStdString();
}

TEST(FeedbackService, QueuesAPlayerReport)
{
    Outbox outbox;
    const QString url = u"http://provider.example:8080/live/alice/s3cret/7.ts"_s;
    const QVariantMap details{{u"attempts"_s, 5}, {u"playedOnce"_s, false}, {u"failoverTried"_s, 1}};
    outbox.feedback.reportPlayerIssue(details, u"mpv"_s, u"Failed to open "_s + proxyAddress(url), true, u"Kanal 7"_s,
                                      url);
    outbox.feedback.reportPlayerIssue({}, u"mpv"_s, QString(), false, u"Film  "_s,
                                      u"http://other.example/movie/alice/s3cret/9.mkv"_s);

    const QList<QCborMap> rows = outbox.rows();
    ASSERT_EQ(rows.size(), 2);
    const QCborMap &live = rows[0];
    EXPECT_EQ(text(live, u"kind"_s), u"player_error");
    EXPECT_EQ(text(live, u"category"_s), u"live");
    EXPECT_EQ(text(live, u"screen"_s), u"player");
    EXPECT_EQ(text(live, u"message"_s),
              u"Canlı açılamadı: Kanal 7 — Failed to open http://provider.example:8080/live/***/***/7.ts"_s);
    const QCborMap extra = live.value(u"extra"_s).toMap();
    EXPECT_EQ(text(extra, u"host"_s), u"provider.example");
    EXPECT_EQ(text(extra, u"engine"_s), u"mpv");
    EXPECT_EQ(text(extra, u"url"_s), u"http://provider.example:8080/live/***/***/7.ts");
    EXPECT_EQ(extra.value(u"attempts"_s).toInteger(), 5);
    EXPECT_FALSE(extra.value(u"playedOnce"_s).toBool(true));
    EXPECT_EQ(extra.value(u"failoverTried"_s).toInteger(), 1);
    EXPECT_FALSE(text(live, u"client_created_at"_s).isEmpty());

    EXPECT_EQ(text(rows[1], u"category"_s), u"vod");
    EXPECT_EQ(text(rows[1], u"message"_s), u"VOD açılamadı: Film   — hata bilgisi yok");

    for (const QCborMap &row : rows) {
        const QString all = QString::fromUtf8(row.toCborValue().toCbor());
        EXPECT_FALSE(all.contains(u"s3cret"_s));
        EXPECT_FALSE(all.contains(u"alice"_s));
        EXPECT_FALSE(all.contains(u"0123456789abcdef"_s));
    }
}

// One report per host and error text in a run, and no more than twelve automatic reports of
// any kind: a stream failing over and over does not flood the outbox.
TEST(FeedbackService, DropsRepeatsAndStopsAtTwelve)
{
    Outbox outbox;
    const auto report = [&](const QString &url, const QString &error, const QString &name = u"Kanal"_s) {
        outbox.feedback.reportPlayerIssue({}, u"mpv"_s, error, true, name, url);
    };
    report(u"http://a.example/1.ts"_s, u"404 Not Found"_s);
    report(u"http://a.example/2.ts"_s, u"404 Not Found"_s, u"Other name"_s); // same host and error
    report(u"http://b.example/1.ts"_s, u"404 Not Found"_s);                  // another host
    report(u"http://a.example/1.ts"_s, u"403 Forbidden"_s);                  // another error
    // The same stream behind two proxy runs is the same report.
    report(u"http://c.example/1.ts"_s, u"open "_s + proxyAddress(u"http://c.example/1.ts"_s, 1000));
    report(u"http://c.example/1.ts"_s, u"open "_s + proxyAddress(u"http://c.example/1.ts"_s, 2000));
    EXPECT_EQ(outbox.rows().size(), 4);

    // Error reports count towards the same cap.
    outbox.feedback.reportError(u"first crash"_s);
    outbox.feedback.reportError(u"first crash"_s);
    EXPECT_EQ(outbox.rows().size(), 5);
    for (int i = 0; i < 20; ++i)
        report(u"http://d.example/1.ts"_s, u"error %1"_s.arg(i));
    EXPECT_EQ(outbox.rows().size(), 12);
    outbox.feedback.reportError(u"second crash"_s);
    EXPECT_EQ(outbox.rows().size(), 12);
}
