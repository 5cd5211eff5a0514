// The test suite's fake TMDB (support/fake_tmdb_server.h) as a process of its own, for the road
// walks that drive the real program against it. It answers TMDB's API version 3 and its image
// service with the recorded answers of the tests: every title searched is found and has a
// record (the echo catalogue), and the series "Game of Thrones" is found by its recorded search
// page and has its recorded details, cast included, images and first season. Every member of
// that cast has a person page: the recorded person with its biography and combined credits
// (the one person on record, whatever the id). Seasons without a recording are unknown (404).
// The image service draws each picture asked for, a gradient in colours of its own name, so
// that pictures look apart; logos it does not have (404), and titles show their names.
//
//   fake_tmdb_host
//
// Prints the API's address, the image service's and the key the fake takes, a line each, then
// serves until killed.
#include "support/fake_tmdb_server.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    appendBigEndian(out, quint32(data.size()));
    const QByteArray body = type + data;
    out += body;
    appendBigEndian(out, crc32Of(body));
    return out;
}

// A 320 x 180 PNG: a vertical gradient between two colours taken from `name`.
QByteArray drawnPicture(const QString &name)
{
    constexpr int width = 320;
    constexpr int height = 180;
    const quint32 seed = quint32(qHash(name, 7));
    const int top[3] = {int(seed & 0x7F) + 20, int((seed >> 8) & 0x7F) + 20, int((seed >> 16) & 0x7F) + 40};
    const int bottom[3] = {int((seed >> 4) & 0x3F), int((seed >> 12) & 0x3F), int((seed >> 20) & 0x3F)};
    QByteArray raw;
    raw.reserve((1 + width * 3) * height);
    for (int y = 0; y < height; ++y) {
        raw.append(char(0)); // no filter
        QByteArray pixel(3, 0);
        for (int c = 0; c < 3; ++c)
            pixel[c] = char(top[c] + (bottom[c] - top[c]) * y / (height - 1));
        for (int x = 0; x < width; ++x)
            raw += pixel;
    }
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    // qCompress puts the length before a zlib stream, which is what IDAT holds.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(raw, 6).mid(4))
           + pngChunk("IEND", {});
}

// The logo paths of a recorded record's images.
QSet<QString> logoPaths(const QJsonObject &record)
{
    QSet<QString> paths;
    const QJsonObject images = record.contains(u"images"_s) ? record.value(u"images"_s).toObject() : record;
    for (const QJsonValue &logo : images.value(u"logos"_s).toArray())
        paths.insert(logo.toObject().value(u"file_path"_s).toString());
    return paths;
}

} // namespace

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
    QSet<QString> logos = logoPaths(series);
    logos.unite(logoPaths(QJsonDocument::fromJson(FakeTmdbServer::fixture(u"ceg_tv_series_images.json"_s)).object()));
    // The route given last answers: the pictures, before the fake's own one-pixel answer.
    tmdb.server().route({}, u"/t/p/*"_s, [logos](const HttpTestRequest &request, HttpTestReply &reply) {
        const QString name = request.path.mid(request.path.lastIndexOf(u'/'));
        static const QRegularExpression echoedLogo(u"^/l\\d+\\.png$"_s);
        if (logos.contains(name) || echoedLogo.match(name).hasMatch()) {
            reply.send(404, {}, {{"Content-Type", "text/plain"}});
            return;
        }
        reply.send(200, drawnPicture(name), {{"Content-Type", "image/png"}});
    });
    std::printf("%s\n%s\n%s\n", qPrintable(tmdb.apiBase()), qPrintable(tmdb.imageBase()), FakeTmdbServer::kApiKey);
    std::fflush(stdout);
    return app.exec();
}
