#pragma once

#include <QString>

// Small media files made with ffmpeg's lavfi sources the first time a test asks for them,
// in a folder the caller owns (a QTemporaryDir). A file that cannot be made raises
// std::runtime_error with ffmpeg's output.
namespace MediaFixtures {
enum class Kind {
    h264AacTs,        // 2 s 320x240 H.264 with AAC stereo in MPEG-TS
    h264AacMp4,       // the same in MP4
    threeAudioTracks, // MPEG-TS, audio tracks tagged "eng", "tur", "ger"
    hdr10,            // 10-bit H.264 tagged smpte2084 / bt2020, 5.1 audio
    hlg,              // 10-bit H.264 tagged arib-std-b67 / bt2020, 7.1 audio
    ts720p,           // 4 s 1280x720 H.264/AAC MPEG-TS at 25 fps, constant 3 Mbit/s
    // 2 s 160x120 H.264 with Dolby audio in MPEG-TS, declared as ffmpeg's muxer does by
    // default (the ATSC way: stream type 0x81 / 0x87) or with "-mpegts_flags system_b" (the
    // DVB way: private data 0x06 with an AC-3 / enhanced AC-3 descriptor).
    ac3Atsc,
    eac3Atsc,
    ac3Dvb,
    eac3Dvb,
    subtitleSrt,      // "altyazı şarkı.srt"
    subtitleAss,      // "altyazı şarkı.ass"
    // 2 s 320x240 H.264 in Matroska with two AAC tracks tagged "eng" and "ger" and one SubRip
    // track tagged "tur".
    twoAudioSubripMkv,
};

QString path(const QString &folder, Kind kind);
} // namespace MediaFixtures
