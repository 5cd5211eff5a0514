#pragma once

// Builds XMLTV guides for the benchmarks in the shape of real provider guides: channels with
// one to three display names, then each channel's programmes from yesterday on, with titles
// and descriptions in Turkish and English words. Written piece by piece to a device, so a
// guide of a gigabyte never sits in memory. Deterministic for a seed and a start time.

#include "playlist_generator.h"

#include <QByteArray>
#include <QDate>
#include <cstdio>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <zlib.h>

namespace GuideGenerator {

struct Shape {
    int channels = 2000;
    int days = 7;
    int minMinutes = 45;  // programme lengths
    int maxMinutes = 210;
    int minDescriptionWords = 14;
    int maxDescriptionWords = 46;
    std::uint64_t seed = 7;
};

// About 61 MB and 156,000 programmes.
inline Shape standard()
{
    return Shape{};
}

// The same channels and days with more and longer programmes: about 1 GB.
inline Shape large()
{
    Shape shape;
    shape.minMinutes = 15;
    shape.maxMinutes = 55;
    shape.minDescriptionWords = 180;
    shape.maxDescriptionWords = 310;
    return shape;
}

inline QByteArray stamp(qint64 epochSeconds)
{
    const QDate day = QDate(1970, 1, 1).addDays(epochSeconds / 86400);
    const qint64 second = epochSeconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02lld%02lld%02lld +0000", day.year(), day.month(), day.day(),
                  second / 3600, second / 60 % 60, second % 60);
    return QByteArray(text);
}

inline void appendWords(QByteArray &out, PlaylistGenerator::Random &random, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += random.pick(PlaylistGenerator::kWords);
    }
}

inline QByteArray channelId(int index)
{
    static const char *const countries[] = {"tr", "de", "uk", "us", "fr", "es", "it", "nl"};
    return "Channel" + QByteArray::number(index) + "." + countries[index % 8];
}

// Writes the guide; `nowMs` places "yesterday". Returns the programme count.
inline qint64 write(QIODevice &out, const Shape &shape, qint64 nowMs)
{
    PlaylistGenerator::Random random(shape.seed);
    const qint64 dayStart = (nowMs / 1000 / 86400 - 1) * 86400;
    QByteArray piece = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                       "<tv generator-info-name=\"bench\">\n";
    for (int c = 0; c < shape.channels; ++c) {
        piece += "  <channel id=\"" + channelId(c) + "\">\n";
        const int names = 1 + random.below(3);
        for (int n = 0; n < names; ++n) {
            piece += "    <display-name lang=\"tr\">";
            appendWords(piece, random, 1 + random.below(2));
            piece += n == 0 ? " TV" : " HD";
            piece += "</display-name>\n";
        }
        piece += "    <icon src=\"http://logo.example-panel.com/" + QByteArray::number(c) + ".png\"/>\n  </channel>\n";
    }
    out.write(piece);
    qint64 programmes = 0;
    for (int c = 0; c < shape.channels; ++c) {
        const QByteArray id = channelId(c);
        qint64 at = dayStart;
        const qint64 end = dayStart + qint64(shape.days) * 86400;
        piece.clear();
        while (at < end) {
            const int minutes = shape.minMinutes + random.below(shape.maxMinutes - shape.minMinutes + 1);
            const qint64 next = at + minutes * 60;
            piece += "  <programme start=\"" + stamp(at) + "\" stop=\"" + stamp(next) + "\" channel=\"" + id + "\">\n";
            piece += "    <title lang=\"tr\">";
            appendWords(piece, random, 1 + random.below(4));
            piece += "</title>\n    <desc lang=\"tr\">";
            appendWords(piece, random,
                        shape.minDescriptionWords + random.below(shape.maxDescriptionWords - shape.minDescriptionWords + 1));
            piece += random.chance(10) ? " &amp; more.</desc>\n" : ".</desc>\n";
            if (random.chance(50))
                piece += "    <category lang=\"en\">Movie</category>\n";
            piece += "  </programme>\n";
            at = next;
            ++programmes;
            if (piece.size() > (1 << 20)) {
                out.write(piece);
                piece.clear();
            }
        }
        out.write(piece);
    }
    out.write("</tv>\n");
    return programmes;
}

// Compresses a file into a gzip file, piece by piece.
inline bool gzipFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray input(1 << 20, Qt::Uninitialized);
    QByteArray output(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(input.data(), input.size());
        zs.next_in = reinterpret_cast<Bytef *>(input.data());
        zs.avail_in = uInt(std::max<qint64>(got, 0));
        const int flush = got <= 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(output.data());
            zs.avail_out = uInt(output.size());
            deflate(&zs, flush);
            out.write(output.constData(), output.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&zs);
    return true;
}

} // namespace GuideGenerator
