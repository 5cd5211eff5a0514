#pragma once

#include "playback/player_engine.h"

#include <QList>
#include <QPair>
#include <QString>

// The libmpv settings of the player: the options set when a player is created and the
// property writes issued at every open, with their live and non-live values.
namespace PlayerStreamProperties {
using Setting = QPair<QString, QString>; // libmpv name, text value

inline constexpr qint64 kLiveMinimumBufferBytes = 50'331'648; // 48 MiB

// The buffer setting in bytes; a live item never gets less than 48 MiB.
qint64 bufferBytes(qint64 bufferSizeMB, bool live);

// FFmpeg protocols an item may reach. A remote address gets the network protocols only
// (without "file" and "data", so a hostile HLS playlist cannot point a segment at a local
// file); a download of ours gets "file" only.
QString protocolWhitelist(MediaOrigin origin);

// The `demuxer-lavf-o` text. FFmpeg's HLS segment-extension check stays on: it is what
// keeps a playlist from having arbitrary files parsed as segments.
QString demuxerLavfOptions(MediaOrigin origin, bool live);

// Options set once when a player is created, in order. Besides the tuning, they keep
// libmpv from reading configuration files, running scripts, fetching through youtube-dl or
// answering its own key bindings. The configuration's own engine options come last.
QList<Setting> creationOptions(const PlayerConfiguration &configuration);

// The property writes of every open, in order.
QList<Setting> perOpen(bool live, qint64 bufferSizeMB, MediaOrigin origin = MediaOrigin::catalogue);

// Whether an OpenGL renderer string (GL_RENDERER) names a software rasteriser: Mesa's
// llvmpipe, softpipe and swrast, Windows' WARP and GDI renderers, Apple's software renderer.
bool isSoftwareRenderer(const QString &glRenderer);

// The value a property write takes on a surface drawn by a software rasteriser. The
// convolution scalers of an open (spline36, mitchell) cost a software rasteriser many times
// the bilinear ones, and under load left the picture black for a whole run while frames
// were drawn; there the scalers keep the bilinear of the creation options. Any other write
// keeps its value.
QString onSoftwareSurface(const QString &name, const QString &value);

inline constexpr double kMaxAudioBoostDb = 20;

// The audio filter chain (`af`) of a volume boost: libavfilter's `volume` filter with the
// gain in dB, above what the volume control reaches. No boost (0, below it, or not a number)
// is the empty chain; a gain above 20 dB, which only a hand-edited value could hold, is
// kept at 20 so that it cannot blast the speakers.
Setting audioBoostFilter(double boostDb);
} // namespace PlayerStreamProperties

namespace PlayerStreamProperties {
// Whether libmpv's `track-list` (its JSON text) holds `path` as an external subtitle track.
// The path is compared as libmpv was given it, and as a file URI's local path.
bool hasExternalSubtitle(const QString &trackListJson, const QString &path);
} // namespace PlayerStreamProperties
