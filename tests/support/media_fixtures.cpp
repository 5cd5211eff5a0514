/*
 * Turns a Kind into a file name and an ffmpeg command line, runs ffmpeg and waits for it. path()
 * is the way in: it returns a file already in the folder, writes the two text subtitle kinds
 * itself, and hands the other kinds to arguments(). The folder serves as the cache, keyed by name
 * alone, so no two kinds may share a name. arguments() calls back into path() for the kind that
 * needs another fixture as its input.
 */
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace MediaFixtures {
namespace {
// One generated ffmpeg input. 2 seconds at the default rate of 25 make 50 frames.
QStringList videoInput(const QString &size, int seconds, int rate = 25)
{
    return {u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=%1:rate=%2:duration=%3"_s.arg(size).arg(rate).arg(seconds)};
}

// The sine source is mono, and aformat has it converted to the layout asked for. Tracks of one
// file are given different frequencies so that they can be told apart by ear or by analysis.
QStringList audioInput(int seconds, const QString &layout = u"stereo"_s, int frequency = 440)
{
    return {u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"sine=frequency=%1:duration=%2:sample_rate=48000,aformat=channel_layouts=%3"_s.arg(frequency).arg(seconds).arg(layout)};
}

// A keyframe comes at least every 25 frames, which is one second at videoInput's default rate;
// change the two together.
QStringList h264(const QString &pixelFormat = u"yuv420p"_s)
{
    return {u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-g"_s, u"25"_s, u"-pix_fmt"_s, pixelFormat};
}

// ffmpeg applies options to the next file named, so the order is fixed: inputs first, then
// mapping, encoding and metadata options, and the output last.
QStringList arguments(Kind kind, const QString &out)
{
    // Only errors are printed, since path() puts all output into its exception, and -y keeps
    // ffmpeg from stopping to ask about overwriting.
    QStringList a{u"-v"_s, u"error"_s, u"-y"_s};
    switch (kind) {
    // Both kinds take the same arguments; ffmpeg picks the container from the suffix that
    // fileName() gives.
    case Kind::h264AacTs:
    case Kind::h264AacMp4:
        a << videoInput(u"320x240"_s, 2) << audioInput(2) << h264() << u"-c:a"_s << u"aac"_s;
        break;
    case Kind::threeAudioTracks:
        // Without the explicit maps ffmpeg would keep a single audio stream. Inputs count from 0
        // in the order added: the video is 0 and the three tones are 1 to 3, while the language
        // tags count output audio tracks from 0.
        a << videoInput(u"320x240"_s, 2) << audioInput(2, u"stereo"_s, 440) << audioInput(2, u"stereo"_s, 660)
          << audioInput(2, u"stereo"_s, 880) << u"-map"_s << u"0:v"_s << u"-map"_s << u"1:a"_s << u"-map"_s << u"2:a"_s
          << u"-map"_s << u"3:a"_s << h264() << u"-c:a"_s << u"aac"_s << u"-metadata:s:a:0"_s << u"language=eng"_s
          << u"-metadata:s:a:1"_s << u"language=tur"_s << u"-metadata:s:a:2"_s << u"language=ger"_s;
        break;
    case Kind::hdr10:
        // The 10-bit pixel format needs the high10 profile, as the ordinary 8-bit H.264 profiles
        // cannot carry it.
        a << videoInput(u"320x240"_s, 2) << audioInput(2, u"5.1"_s) << h264(u"yuv420p10le"_s) << u"-profile:v"_s
          << u"high10"_s << u"-color_primaries"_s << u"bt2020"_s << u"-color_trc"_s << u"smpte2084"_s
          << u"-colorspace"_s << u"bt2020nc"_s << u"-c:a"_s << u"aac"_s;
        break;
    case Kind::hlg:
        a << videoInput(u"320x240"_s, 2) << audioInput(2, u"7.1"_s) << h264(u"yuv420p10le"_s) << u"-profile:v"_s
          << u"high10"_s << u"-color_primaries"_s << u"bt2020"_s << u"-color_trc"_s << u"arib-std-b67"_s
          << u"-colorspace"_s << u"bt2020nc"_s << u"-c:a"_s << u"aac"_s;
        break;
    case Kind::ts720p:
        // Constant rate, as broadcast streams are sent: 3 Mbit/s with a one-second buffer.
        a << videoInput(u"1280x720"_s, 4) << audioInput(4) << h264() << u"-b:v"_s << u"3M"_s << u"-maxrate"_s
          << u"3M"_s << u"-bufsize"_s << u"3M"_s << u"-x264-params"_s << u"nal-hrd=cbr"_s << u"-c:a"_s << u"aac"_s;
        break;
    case Kind::ac3Atsc:
    case Kind::eac3Atsc:
    case Kind::ac3Dvb:
    case Kind::eac3Dvb: {
        // Two choices are made apart: the codec here, the signalling below. eac3Dvb, for one, gets
        // eac3 and system_b, while ac3Atsc gets ac3 and no flag.
        const bool enhanced = kind == Kind::eac3Atsc || kind == Kind::eac3Dvb;
        a << videoInput(u"160x120"_s, 2) << audioInput(2) << h264() << u"-c:a"_s << (enhanced ? u"eac3"_s : u"ac3"_s)
          << u"-f"_s << u"mpegts"_s;
        if (kind == Kind::ac3Dvb || kind == Kind::eac3Dvb)
            a << u"-mpegts_flags"_s << u"system_b"_s;
        break;
    }
    // The inputs are video 0, audio 1 and 2, subtitles 3, hence the map 3:s. The call to path()
    // cannot recurse further, because it writes subtitleSrt without coming back here.
    case Kind::twoAudioSubripMkv:
        // The SubRip input is the subtitleSrt fixture, made beside it first.
        a << videoInput(u"320x240"_s, 2) << audioInput(2, u"stereo"_s, 440) << audioInput(2, u"stereo"_s, 660)
          << u"-i"_s << path(QFileInfo(out).absolutePath(), Kind::subtitleSrt) << u"-map"_s << u"0:v"_s << u"-map"_s
          << u"1:a"_s << u"-map"_s << u"2:a"_s << u"-map"_s << u"3:s"_s << h264() << u"-c:a"_s << u"aac"_s
          << u"-c:s"_s << u"srt"_s << u"-metadata:s:a:0"_s << u"language=eng"_s << u"-metadata:s:a:1"_s
          << u"language=ger"_s << u"-metadata:s:s:0"_s << u"language=tur"_s;
        break;
    // path() writes these itself before it would ask for arguments; they are listed so that the
    // switch covers every Kind.
    case Kind::subtitleSrt:
    case Kind::subtitleAss:
        break;
    }
    a << out;
    return a;
}

// The suffix matters beyond the name, since ffmpeg chooses the container by it where no -f is
// given.
QString fileName(Kind kind)
{
    switch (kind) {
    case Kind::h264AacTs:
        return u"h264_aac.ts"_s;
    case Kind::h264AacMp4:
        return u"h264_aac.mp4"_s;
    case Kind::threeAudioTracks:
        return u"three_audio_tracks.ts"_s;
    case Kind::hdr10:
        return u"hdr10_5_1.mkv"_s;
    case Kind::hlg:
        return u"hlg_7_1.mkv"_s;
    case Kind::ts720p:
        return u"h264_720p.ts"_s;
    case Kind::ac3Atsc:
        return u"ac3_atsc.ts"_s;
    case Kind::eac3Atsc:
        return u"eac3_atsc.ts"_s;
    case Kind::ac3Dvb:
        return u"ac3_dvb.ts"_s;
    case Kind::eac3Dvb:
        return u"eac3_dvb.ts"_s;
    case Kind::subtitleSrt:
        return u"altyazı şarkı.srt"_s;
    case Kind::subtitleAss:
        return u"altyazı şarkı.ass"_s;
    case Kind::twoAudioSubripMkv:
        return u"two_audio_subrip.mkv"_s;
    }
    return {};
}

// A short write raises just as a failed open does.
void writeText(const QString &file, const QByteArray &text)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        throw std::runtime_error("cannot write " + file.toStdString());
}
} // namespace

QString path(const QString &folder, Kind kind)
{
    const QString file = QDir(folder).filePath(fileName(kind));
    // Existence is the whole test, so a half-made file must not be left behind under this name.
    if (QFileInfo::exists(file))
        return file;
    if (kind == Kind::subtitleSrt) {
        // The one cue lasts 5 seconds, longer than the 2 seconds of the video it is muxed with.
        writeText(file, "1\n00:00:00,000 --> 00:00:05,000\nMerhaba dünya\n");
        return file;
    }
    if (kind == Kind::subtitleAss) {
        writeText(file,
            "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment, MarginV\n"
            "Style: Default,Sans,20,&H00FFFFFF,0,0,2,10\n\n[Events]\n"
            "Format: Layer, Start, End, Style, Text\n"
            "Dialogue: 0,0:00:00.00,0:00:05.00,Default,Şarkı sözü\n");
        return file;
    }
    QProcess ffmpeg;
    // Merged so that readAll() below also returns what ffmpeg writes to standard error.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_s, arguments(kind, file));
    // waitForFinished() is false both when ffmpeg cannot be started and when it runs beyond 120000
    // ms, two minutes; a crash and a non-zero exit code are checked apart.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        // Otherwise the next call would find the partial output and return it as a finished
        // fixture.
        QFile::remove(file);
        throw std::runtime_error("ffmpeg could not make " + file.toStdString() + ": " + ffmpeg.readAll().toStdString());
    }
    return file;
}
} // namespace MediaFixtures
