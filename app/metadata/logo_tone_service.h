#pragma once

#include "metadata/tmdb_models.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class ImageFileCache;
class TmdbService;

// How a title logo reads over a dark backdrop: dark colourless lettering would vanish there
// and is drawn tinted white.
enum class LogoTone { Dark, Ok };

namespace LogoToneText {
QString of(LogoTone tone);                       // "dark" or "ok"
std::optional<LogoTone> parse(const QString &text); // none for any other text
} // namespace LogoToneText

// The verdict over a picture's pixels, 8-bit RGBA, not premultiplied, 4 bytes a pixel: pixels
// under half opacity are left out; the logo is dark when at least 20 pixels count and both
// their mean luminance and mean saturation are under 0.3.
LogoTone classifyLogoPixels(QByteArrayView rgba);

// Measures the pixels of a downloaded logo file. Decoding needs Qt GUI, which the core does
// not link: the views' library supplies one and the application plugs it in.
class LogoToneMeter {
public:
    virtual ~LogoToneMeter() = default;
    struct Measurement {
        std::optional<LogoTone> tone; // none: the file could not be decoded
        QString error;
    };
    // Decodes `file` (an SVG document when `svg`) at the measuring size, off the UI thread,
    // and classifies its pixels.
    virtual QCoro::Task<Measurement> measureFile(QString file, bool svg) = 0;
};

// Which logo of a title to show and whether to tint it. A logo's tone is measured once (its
// w300 picture through the image cache) and remembered per TMDB file path in the device's
// settings (`Storage::Settings::logoTone`), so later screens and runs answer from memory. A logo that
// could not be measured (no download, no decoder, a broken file) counts as "ok" until the
// program ends, but is never stored: the next run tries again. UI thread only.
class LogoToneService {
public:
    static constexpr int kMemoryLimit = 3000;
    static constexpr int kLogosConsidered = 3;
    static constexpr auto kMeasureSize = "w300";

    struct Choice {
        TmdbImage logo;
        bool tintWhite = false;
        bool operator==(const Choice &) const = default;
    };

    // `settings`: the settings box when it is open, else null.
    using SettingsBox = std::function<std::shared_ptr<Box>()>;

    LogoToneService(TmdbService &tmdb, ImageFileCache &images, SettingsBox settings);
    ~LogoToneService();
    LogoToneService(const LogoToneService &) = delete;
    LogoToneService &operator=(const LogoToneService &) = delete;

    // The decoder of the views' library; without one every measurement fails ("ok", unstored).
    void setMeter(LogoToneMeter *meter);

    // The remembered tone of `filePath`, or none.
    std::optional<LogoTone> known(const QString &filePath);
    // The remembered tone at once; else the measurement already running for the path; else a
    // new one, remembered when it ends.
    QCoro::Task<LogoTone> toneOf(QString filePath);
    // From memory only: none for no logos, or when one of the first three must be measured
    // before a not-dark one is found; the first "ok" logo untinted; the first logo tinted
    // when all of them are dark.
    std::optional<Choice> pickKnown(const QList<TmdbImage> &logos);
    // The same walk, measuring each logo without a remembered tone in turn. None for no logos.
    QCoro::Task<std::optional<Choice>> pick(QList<TmdbImage> logos);

    int rememberedCount();     // tones in memory, measured or not
    int measurementsStarted() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};
