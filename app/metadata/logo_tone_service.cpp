/*
 * Decides whether a logo is too dark for a dark backdrop and picks a readable one from a list.
 * toneOf() answers from memory or joins a single measurement per path, which fetches the picture
 * through the image cache, has the meter judge it and stores the verdict. Measured tones are kept
 * in the settings box, while failures count as Ok for this run only. The state sits in a shared
 * Private that running measurements hold weakly, so the service may be destroyed while a picture
 * downloads.
 */
#include "metadata/logo_tone_service.h"

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kMinCountedPixels = 20;
// Used for both the mean luminance and the mean saturation; both must lie below it.
constexpr double kDarkBelow = 0.3;
// Alpha from 0 to 255: pixels less than about half opaque are left out, so the transparent
// surroundings of a logo do not count.
constexpr int kOpaqueFrom = 128;
} // namespace

QString LogoToneText::of(LogoTone tone)
{
    return tone == LogoTone::Dark ? u"dark"_s : u"ok"_s;
}

// Any other word gives nothing, so a damaged entry is ignored on loading and its logo is measured
// again.
std::optional<LogoTone> LogoToneText::parse(const QString &text)
{
    if (text == u"dark")
        return LogoTone::Dark;
    if (text == u"ok")
        return LogoTone::Ok;
    return std::nullopt;
}

// Averages luminance and saturation over the opaque pixels, four bytes each in the order R, G, B,
// A; leftover bytes at the end are ignored. Dark means dark and colourless: grey 51,51,51 has
// luminance 0.2 and saturation 0 and is Dark, while pure blue has luminance 0.07 but saturation 1
// and is Ok.
LogoTone classifyLogoPixels(QByteArrayView rgba)
{
    const auto *p = reinterpret_cast<const uchar *>(rgba.data());
    const qsizetype pixels = rgba.size() / 4;
    double luminance = 0;
    double saturation = 0;
    qsizetype counted = 0;
    for (qsizetype i = 0; i < pixels; ++i, p += 4) {
        if (p[3] < kOpaqueFrom)
            continue;
        const double r = p[0] / 255.0;
        const double g = p[1] / 255.0;
        const double b = p[2] / 255.0;
        luminance += 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double high = std::max({r, g, b});
        const double low = std::min({r, g, b});
        // Black has `high` 0 and counts as unsaturated, which also avoids dividing 0 by 0.
        saturation += high > 0 ? (high - low) / high : 0.0;
        ++counted;
    }
    // Too few pixels to judge. It also keeps the averages below from dividing by zero for an empty
    // or fully transparent picture.
    if (counted < kMinCountedPixels)
        return LogoTone::Ok;
    return luminance / counted < kDarkBelow && saturation / counted < kDarkBelow ? LogoTone::Dark : LogoTone::Ok;
}

struct LogoToneService::Private {
    Private(TmdbService &t, ImageFileCache &i, SettingsBox s) : tmdb(t), images(i), settings(std::move(s)) {}

    // Shared by the measurement and its waiters, so the verdict can still be read after the
    // service has gone.
    struct Flight {
        OneShot done;
        LogoTone tone = LogoTone::Ok;
    };

    TmdbService &tmdb;
    ImageFileCache &images;
    SettingsBox settings;
    // Null until setMeter() is called; without it logos are not downloaded and count as Ok.
    LogoToneMeter *meter = nullptr;
    bool loaded = false;
    QHash<QString, LogoTone> tones;  // measured: what the settings hold
    QSet<QString> unmeasured;        // counted as "ok" for this run only
    QHash<QString, std::shared_ptr<Flight>> inFlight;
    int started = 0;

    // Asked for afresh at each use, since the box may be missing or closed; callers then work from
    // memory alone.
    std::shared_ptr<Box> openSettings() const
    {
        std::shared_ptr<Box> box = settings ? settings() : nullptr;
        return box && box->isOpen() ? box : nullptr;
    }

    void ensureLoaded()
    {
        if (loaded)
            return;
        // Set before the box is read, so there is one attempt per service, even if the box was not
        // open.
        loaded = true;
        const std::shared_ptr<Box> box = openSettings();
        if (!box)
            return;
        const QCborValue stored = box->get(QString(Storage::Settings::logoTone.name));
        if (!stored.isMap())
            return;
        const QCborMap map = stored.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QString key = it.key().isString() ? it.key().toString() : it.key().toVariant().toString();
            const QString value = it.value().isString() ? it.value().toString() : it.value().toVariant().toString();
            if (const std::optional<LogoTone> tone = LogoToneText::parse(value); tone && !key.isEmpty())
                tones.insert(key, *tone);
        }
    }

    // Nothing means "not looked at yet", which differs from Ok: it is what makes toneOf() start a
    // measurement.
    std::optional<LogoTone> known(const QString &path)
    {
        ensureLoaded();
        const auto it = tones.constFind(path);
        if (it != tones.constEnd())
            return *it;
        if (unmeasured.contains(path))
            return LogoTone::Ok;
        return std::nullopt;
    }

    void remember(const QString &path, std::optional<LogoTone> measured)
    {
        ensureLoaded();
        // Emptied whole rather than trimmed: the memory is a cache of cheap verdicts, and a
        // rolling window would cost bookkeeping on every screen for nothing.
        if (tones.size() + unmeasured.size() >= kMemoryLimit) {
            tones.clear();
            unmeasured.clear();
        }
        // A failed measurement is not saved, so a passing network error is tried again in the next
        // run.
        if (!measured) {
            unmeasured.insert(path);
            return;
        }
        unmeasured.remove(path);
        tones.insert(path, *measured);
        persist();
    }

    // Replaces the whole stored map, so tones forgotten by the clearing in remember() also leave
    // the settings. The write is detached; a failure is only logged.
    void persist()
    {
        const std::shared_ptr<Box> box = openSettings();
        if (!box)
            return;
        QCborMap map;
        for (auto it = tones.constBegin(); it != tones.constEnd(); ++it)
            map.insert(it.key(), LogoToneText::of(it.value()));
        startDetached(box->put(QString(Storage::Settings::logoTone.name), map), u"LogoTone: yazılamadı: "_s);
    }

    // Static, with its own handle on Private, because it runs detached. Each way through ends in
    // completing the flight, with Ok when there is no verdict, so waiters are not left hanging by
    // a failed download or decode.
    static QCoro::Task<void> measure(std::shared_ptr<Private> self, QString path, std::shared_ptr<Flight> flight)
    {
        const std::weak_ptr<Private> weak = self;
        ++self->started;
        const QString url = self->tmdb.buildImageUrl(path, QString::fromLatin1(kMeasureSize), u"logo"_s);
        ImageFileCache &images = self->images;
        // Checked before the download, so no picture is fetched that nobody could decode.
        const bool haveMeter = self->meter != nullptr;
        self.reset(); // the service may go while the picture downloads

        LogoToneMeter::Measurement result;
        if (url.isEmpty()) {
            result.error = u"no image address"_s;
        } else if (!haveMeter) {
            result.error = u"no decoder"_s;
        } else {
            const std::optional<QString> file = co_await images.file(url);
            // Locked again after the download: the service may have gone or the meter been taken
            // away. Holding `live` keeps Private alive during the decode.
            const std::shared_ptr<Private> live = weak.lock();
            if (!file) {
                result.error = images.lastError(url);
                if (result.error.isEmpty())
                    result.error = u"download failed"_s;
            } else if (!live || !live->meter) {
                result.error = u"no decoder"_s;
            } else {
                // The argument is built as a named local first: handing a coroutine a copy
                // made inside the co_await expression frees that copy twice under GCC 12.
                QString local = *file;
                QCoro::Task<LogoToneMeter::Measurement> measuring =
                    live->meter->measureFile(std::move(local), path.toLower().endsWith(u".svg"_s));
                result = co_await std::move(measuring);
                if (!result.tone && result.error.isEmpty())
                    result.error = u"not a picture"_s;
            }
        }
        if (!result.tone)
            logLine(u"LogoTone: ölçülemedi "_s + path + u": "_s + result.error);
        flight->tone = result.tone.value_or(LogoTone::Ok);
        if (const std::shared_ptr<Private> live = weak.lock()) {
            // Remembered before the flight is removed: a caller arriving in between would
            // otherwise find neither and measure again.
            live->remember(path, result.tone);
            live->inFlight.remove(path);
        }
        // Outside the check above, so that waiters wake even when the service is gone.
        flight->done.complete();
    }
};

LogoToneService::LogoToneService(TmdbService &tmdb, ImageFileCache &images, SettingsBox settings)
    : d(std::make_shared<Private>(tmdb, images, std::move(settings)))
{
}

LogoToneService::~LogoToneService() = default;

void LogoToneService::setMeter(LogoToneMeter *meter) { d->meter = meter; }

std::optional<LogoTone> LogoToneService::known(const QString &filePath) { return d->known(filePath); }

QCoro::Task<LogoTone> LogoToneService::toneOf(QString filePath)
{
    if (const std::optional<LogoTone> tone = d->known(filePath))
        co_return *tone;
    std::shared_ptr<Private::Flight> flight = d->inFlight.value(filePath);
    if (!flight) {
        flight = std::make_shared<Private::Flight>();
        // Inserted before measure() starts, since without an address or a meter it runs to its end
        // at once and removes the path; inserting afterwards would leave a finished flight behind.
        d->inFlight.insert(filePath, flight);
        startDetached(Private::measure(d, filePath, flight), u"LogoTone: "_s);
    }
    co_await flight->done.wait();
    // Read from the local flight, not from `d`, which may be gone after the wait.
    co_return flight->tone;
}

// The answer of pick() without waiting, or nothing if that would need a measurement. Dark,
// unknown, Ok gives nothing, because the unknown one might be preferred; Ok, unknown gives the
// first logo.
std::optional<LogoToneService::Choice> LogoToneService::pickKnown(const QList<TmdbImage> &logos)
{
    if (logos.isEmpty())
        return std::nullopt;
    const qsizetype considered = std::min<qsizetype>(kLogosConsidered, logos.size());
    for (qsizetype i = 0; i < considered; ++i) {
        const std::optional<LogoTone> tone = d->known(logos.at(i).filePath);
        if (!tone)
            return std::nullopt;
        if (*tone == LogoTone::Ok)
            return Choice{logos.at(i), false};
    }
    return Choice{logos.constFirst(), true};
}

// Measures one logo at a time in list order and stops at the first Ok, so later ones are not
// downloaded needlessly. If all those considered are dark, the first logo is returned with the
// flag set to true.
QCoro::Task<std::optional<LogoToneService::Choice>> LogoToneService::pick(QList<TmdbImage> logos)
{
    if (logos.isEmpty())
        co_return std::nullopt;
    const std::weak_ptr<Private> weak = d;
    const qsizetype considered = std::min<qsizetype>(kLogosConsidered, logos.size());
    for (qsizetype i = 0; i < considered; ++i) {
        // toneOf() uses this object, which may have been destroyed during the previous wait.
        if (weak.expired())
            co_return std::nullopt;
        const LogoTone tone = co_await toneOf(logos.at(i).filePath);
        if (tone == LogoTone::Ok)
            co_return Choice{logos.at(i), false};
    }
    co_return Choice{logos.constFirst(), true};
}

// Loads the stored tones first, so they count even before any logo was asked for.
int LogoToneService::rememberedCount()
{
    d->ensureLoaded();
    return int(d->tones.size() + d->unmeasured.size());
}

int LogoToneService::measurementsStarted() const { return d->started; }
