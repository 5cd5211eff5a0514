#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Clock;
class HttpClient;
class PluginRegistry;
class Scheduler;

// Where the image cache keeps its files and its index, and how much it keeps.
struct ImageCacheConfig {
    QString folder;    // the picture files
    QString indexFile; // the JSON index
    int maxObjects = 6000;
    qint64 stalePeriodMs = 7'776'000'000LL; // 90 days without use
    int maxConcurrentFetches = 10;
    qint64 maxBodyBytes = 32LL * 1024 * 1024; // a larger answer is no picture of ours
    qint64 fetchTimeoutMs = 60'000;
};

// One entry of the index: the picture of `url` lies in `file` (a name inside the folder).
struct ImageCacheEntry {
    QString url;
    QString file;
    qint64 touchedMs = 0; // last use, epoch ms
    qint64 bytes = 0;

    bool operator==(const ImageCacheEntry &) const = default;
};

// The index file's text: {"version":1,"entries":[{"url","file","touched","bytes"}...]}.
namespace ImageCacheIndex {
QByteArray encode(const std::vector<ImageCacheEntry> &entries);
// Entries that are not well formed (a file name with a path in it, a missing url, a time
// or size no 64-bit integer holds) are skipped; text that is no index at all gives an empty
// list. Never throws.
std::vector<ImageCacheEntry> decode(QByteArrayView text);
} // namespace ImageCacheIndex

// The application's one persistent picture cache: files in a folder of their own, a JSON
// index of what each file holds, the least recently used pictures dropped beyond the object
// limit and pictures unused for the stale period dropped altogether. Downloads go through the
// project's HttpClient (http and https only, also after redirects), at most ten at a time;
// an answer shorter than its declared length fails and is never cached. Requests for one URL
// that arrive while it downloads share that download. UI thread only.
class ImageFileCache : public QObject {
    Q_OBJECT
public:
    static constexpr auto kCacheKey = "tivalo_image_cache_v2";
    static constexpr qint64 kIndexSaveDelayMs = 2000;

    using Locate = std::function<QCoro::Task<ImageCacheConfig>()>;

    // The folder "tivalo_image_cache_v2" in the temporary folder and the index
    // "tivalo_image_cache_v2.json" in the application-support folder.
    static Locate systemLocations(const PluginRegistry &plugins);

    ImageFileCache(HttpClient &http, Scheduler &scheduler, Locate locate, QObject *parent = nullptr);
    // Over folders known already (tests, tools).
    ImageFileCache(HttpClient &http, Scheduler &scheduler, ImageCacheConfig config, QObject *parent = nullptr);
    ~ImageFileCache() override; // writes a changed index

    // The local file holding the picture of `url`, downloading it when it is not cached (or
    // stale). Nothing when the URL is not http/https or the download failed.
    QCoro::Task<std::optional<QString>> file(QString url);
    // The cached file of `url` without any download; nothing when not cached or stale.
    QCoro::Task<std::optional<QString>> cachedFile(QString url);
    // Downloads `url` into the cache (again, even when cached). True when it is cached now.
    QCoro::Task<bool> download(QString url);
    // Removes every cached picture and the index.
    QCoro::Task<void> emptyCache();
    // Writes the index now when it changed; done when it is on disk. (Changes are otherwise
    // written 2 s after they happen, in a worker, never blocking the UI thread.)
    QCoro::Task<void> flushIndex();
    // Opens the cache (the folder and the index) unless it is open; every operation does this
    // itself. True when open.
    QCoro::Task<bool> open();
    bool isOpen() const;

    // The reason the last download of `url` failed (the log line's text), or empty.
    QString lastError(const QString &url) const;
    int cachedCount() const;
    int runningFetches() const;
    int peakFetches() const; // the most downloads that ran at once so far

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The address a view gives its Image to show the cached picture of `url`
// ("image://cache/<url in base64url>"); empty for an empty URL. The provider decodes it back.
// A variant asks the provider for a changed decode of the same cached file: "white/" before
// the encoded URL (which never holds a "/") turns every visible pixel white, keeping its
// transparency, so a dark logo reads on a dark backdrop without a shader.
namespace ImageCacheSource {
inline constexpr auto kProviderName = "cache";
enum class Variant { Plain, WhiteTint };
QString forUrl(const QString &url, Variant variant = Variant::Plain);
QString urlOf(const QString &id); // the id part after "image://cache/"; empty when malformed
Variant variantOf(const QString &id);
} // namespace ImageCacheSource
