/*
 * Asks TMDB for movie and series data through one paced HTTP client and turns the answers into
 * typed records, image addresses and title lists. A request enters `fetch`, waits in a queue until
 * `pump` grants it a slot, is sent, and hands the slot back through `release`; the `prepare` hook
 * adds key and language on the way out. `getDetails` and `getLogos` look in a memo first, then in
 * the hosted cache, then ask TMDB. The state lives in one `Private`, shared by the service and its
 * running fetches, and once `close` has marked it closed, `fetch` refuses new work.
 */
#include "metadata/tmdb_service.h"

#include "l10n/app_locale.h"
#include "metadata/supabase_service.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "platform/net/url_encoding.h"

#include <QCborArray>
#include <QHash>
#include <QLocale>
#include <QTimeZone>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Carried by a request from `get` to the request hook, which removes it before sending.
constexpr QByteArrayView kSkipLanguageMark = "X-Tivalo-Skip-Language";

// Stands in for the sizes of the image configuration, for a type that configuration does not list
// or while none is loaded. "original" has no digits, so `chooseSize` reaches it by name and not by
// number.
const QHash<QString, QStringList> &defaultSizes()
{
    // Built on the first call and shared afterwards; callers get a reference that stays valid for
    // the rest of the program.
    static const QHash<QString, QStringList> sizes{
        {u"poster"_s, {u"w92"_s, u"w154"_s, u"w185"_s, u"w342"_s, u"w500"_s, u"w780"_s, u"original"_s}},
        {u"backdrop"_s, {u"w300"_s, u"w780"_s, u"w1280"_s, u"original"_s}},
        {u"logo"_s, {u"w45"_s, u"w92"_s, u"w154"_s, u"w185"_s, u"w300"_s, u"w500"_s, u"original"_s}},
        {u"profile"_s, {u"w45"_s, u"w185"_s, u"h632"_s, u"original"_s}},
        {u"still"_s, {u"w92"_s, u"w185"_s, u"w300"_s, u"original"_s}},
    };
    return sizes;
}

// The digits of a size name as a number ("w500" is 500); none without digits.
std::optional<qint64> sizeNumber(const QString &size)
{
    // Digits are gathered wherever they stand, so a height name such as "h632" yields 632 just as
    // a width name would. A number too large for 64 bits fails the conversion and counts as no
    // number.
    QString digits;
    for (QChar c : size) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// Picks the listed size for a request: the exact name if listed, else the smallest numbered size
// that is not below it, else "original". With the default poster sizes, "w400" gives "w500", while
// "w1000" exceeds 780 and gives "original". An empty list says nothing about sizes, so the request
// passes unchanged.
QString chooseSize(const QStringList &sizes, const QString &requested)
{
    if (sizes.isEmpty() || sizes.contains(requested))
        return requested;
    std::optional<QString> chosen;
    if (const std::optional<qint64> wanted = sizeNumber(requested)) {
        std::optional<qint64> best;
        for (const QString &size : sizes) {
            const std::optional<qint64> number = sizeNumber(size);
            // The strict comparison with `best` keeps the earlier of two sizes with the same
            // number.
            if (number && *number >= *wanted && (!best || *number < *best)) {
                best = number;
                chosen = size;
            }
        }
    }
    if (chosen)
        return *chosen;
    // Reached when the request has no digits or is larger than each numbered size. `last()` needs
    // a non-empty list, which the first test of this function guarantees.
    return sizes.contains(u"original"_s) ? u"original"_s : sizes.last();
}

// A TMDB file path the image service may be asked for: "/" and then only letters, digits,
// ".", "_" and "-". Hosted rows are written by others; anything else names no picture.
bool isSafeFilePath(const QString &path)
{
    // The length test also shields `front()` from an empty string, and it refuses a lone "/". A
    // second slash is not among the allowed characters, so "/a/b.png" is refused too.
    if (path.size() < 2 || path.front() != u'/')
        return false;
    return std::all_of(path.begin() + 1, path.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
               || u == u'_' || u == u'-';
    });
}

// Joins the pairs in the order given. Names and values are both encoded, so an "&" or "=" inside a
// value cannot split the query; callers set the result in strict mode because it is already
// encoded.
QString encodedQuery(const QList<std::pair<QString, QString>> &parameters)
{
    QStringList items;
    for (const auto &[name, value] : parameters)
        items << urlEncode(name, UrlEncoding::QueryComponent) + u'=' + urlEncode(value, UrlEncoding::QueryComponent);
    return items.join(u'&');
}

// Retry-After in milliseconds: delta seconds or an HTTP date; 1 s when absent or unreadable,
// never more than a minute.
qint64 retryAfterMs(const QByteArray &header, qint64 nowEpochMs)
{
    // This default survives two cases: an empty header and a text that is neither a number nor a
    // readable date.
    qint64 ms = 1'000;
    const QString text = QString::fromLatin1(header).trimmed();
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber) {
        // Seconds become milliseconds, so "30" gives 30000. A negative number, like a date already
        // past, ends as 0 in the clamp below.
        ms = seconds * 1'000;
    } else if (!text.isEmpty()) {
        // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", in English whatever the locale.
        QDateTime date = QLocale::c().toDateTime(text, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
        // The quoted 'GMT' in the pattern is matched as plain text and sets no zone, so the parsed
        // value counts as local time. Without this line the pause would be off by the machine's
        // UTC offset.
        date.setTimeSpec(Qt::UTC);
        if (date.isValid())
            ms = date.toMSecsSinceEpoch() - nowEpochMs;
    }
    return std::clamp<qint64>(ms, 0, TmdbService::kMaxRetryAfterMs);
}

// Carries a record and its failure reason as one value, so a function run in a worker can return
// both. An empty `content` means the read failed and `error` tells why.
struct ParsedRecord {
    std::optional<TmdbContent> content;
    QString error;
};

// Takes the body by value because `fromJsonBytes` reads through a view: the bytes must stay alive
// for the whole parse, whatever the caller does meanwhile.
ParsedRecord parseRecord(QByteArray body)
{
    ParsedRecord parsed;
    parsed.content = TmdbContent::fromJsonBytes(body, &parsed.error);
    return parsed;
}

// The same for a hosted row, which arrives as a map already. It passes the same strict reader, so
// a damaged row yields an error and no record, and `getDetails` then asks TMDB.
ParsedRecord parseRecordMap(QCborMap map)
{
    ParsedRecord parsed;
    parsed.content = TmdbContent::fromJson(map, &parsed.error);
    return parsed;
}

// The list under `key` of a JSON object answer; raises FormatError for a body that is no
// object or a value that is no list.
QCborArray listOf(const QByteArray &body, QLatin1StringView key)
{
    const QCborValue value = Json::parse(body);
    if (!value.isMap())
        throw FormatError(u"the answer is not a JSON object"_s);
    // When the reader finds no list, the caller gets an empty one: an answer lacking the key reads
    // as "no logos" or "no episodes" and not as a failure.
    return Json::optionalList(value.toMap(), key).value_or(QCborArray{});
}

// Turns the reader's error text into a FormatError, so one bad element rejects the whole list and
// the caller's single catch handles it. No shortened list is returned.
QList<TmdbImage> readImages(const QCborArray &list)
{
    QList<TmdbImage> images;
    for (const QCborValue &element : list) {
        if (!element.isMap())
            throw FormatError(u"an image is not a map"_s);
        QString error;
        std::optional<TmdbImage> image = TmdbImage::fromJson(element.toMap(), &error);
        if (!image)
            throw FormatError(error);
        images.append(std::move(*image));
    }
    return images;
}

// Reads one list page and raises FormatError with the reader's reason when it cannot. It is a
// plain function of the body, which lets callers run it directly or hand it to a worker.
QList<TmdbContent> readPage(const QByteArray &body)
{
    QString error;
    std::optional<TmdbTrendingResponse> page = TmdbTrendingResponse::fromJsonBytes(body, &error);
    if (!page)
        throw FormatError(error);
    return QList<TmdbContent>(page->results.begin(), page->results.end());
}

// What a memo holds for one key: the fetch, running or finished.
template <typename T>
struct MemoEntry {
    // Completed after `value` has been set, so whoever wakes from it can read `value` at once.
    // Later callers wait on the same finished one-shot.
    OneShot done;
    std::optional<T> value;
};

// Entries are held by shared pointer because the hash may drop one while its fetch still runs; the
// fetch and its waiters keep their own hold on it.
template <typename T>
using Memo = QHash<QString, std::shared_ptr<MemoEntry<T>>>;

} // namespace

// The state behind the service. Fetches hold it by shared pointer, so it can outlive the service
// object; they must test `closed` after each wait before relying on `http`, which `close`
// destroys.
struct TmdbService::Private {
    Config config;
    Scheduler &scheduler;
    // May be null, in which case `getDetails` and `getLogos` go straight to TMDB. Nothing here
    // deletes it.
    SupabaseService *hosted;
    std::unique_ptr<HttpClient> http;
    QObject timerContext;
    // Set once by `close` and not cleared again.
    bool closed = false;

    // The limiter: waiting requests by priority, the earliest time the next may start (in
    // microseconds of the monotonic clock), the starts of the last `maxPerSecond` requests,
    // the requests on the wire and the pause a 429 asked for. Starts are spread evenly over
    // the second rather than sent in a burst that a server counting its own second would
    // partly refuse.
    std::deque<std::shared_ptr<OneShot>> screenQueue;
    std::deque<std::shared_ptr<OneShot>> backgroundQueue;
    qint64 nextStartUs = 0;
    std::deque<qint64> recentStartsUs; // oldest first
    // Raised by `pump` when it grants a slot and lowered by `release`. The two must stay paired
    // while the client is open, or the in-flight bound would shrink or grow for good.
    int inFlight = 0;
    // In milliseconds of the monotonic clock, the unit of `now()`. It holds back both queues, not
    // just the request that met the 429.
    qint64 pausedUntil = 0;
    Scheduler::TimerId pumpTimer = 0;
    qint64 pumpDueMs = 0; // when the pump timer fires
    bool pumping = false;

    // Empty until `fetchConfiguration` has read a usable answer; `buildImageUrl` then works from
    // the configured base and the default sizes.
    std::optional<QCborMap> imageConfiguration;
    // Keyed by type, id and language, as in "movie/550/tr-TR", since titles and texts differ by
    // language.
    Memo<std::optional<TmdbContent>> detailsMemo;
    Memo<QList<TmdbImage>> logosMemo;

    Private(Config c, Scheduler &s, SupabaseService *h) : config(std::move(c)), scheduler(s), hosted(h) {}

    // Read anew at each use, so a changed interface language applies from the next request without
    // rebuilding the service.
    QString apiLanguage() const { return config.apiLanguage ? config.apiLanguage() : AppLocale::apiLang(); }
    QString imageLanguages() const
    {
        // The part before the first "-" leads the list: "pt-BR" gives "pt,en,null" and "en-US"
        // gives "en,null", which avoids naming English twice. The word "null" asks for images
        // without a language.
        const QString language = apiLanguage().section(u'-', 0, 0).toLower();
        return language == u"en" ? u"en,null"_s : language + u",en,null"_s;
    }
    qint64 now() const { return scheduler.clock().monotonicMs(); }

    // A timer already due by then is kept: each answer pumps, and the waiting head's slot is
    // mostly the one the timer was set for, so making it anew cost a timer per request.
    void schedulePump(qint64 ms)
    {
        // Keeps at most one pump timer. With a timer due at 500, a wish for 700 is dropped, since
        // the pump at 500 works out the remaining wait itself; a wish for 300 replaces it, or the
        // earlier slot would be missed.
        ms = std::max<qint64>(ms, 0);
        const qint64 due = now() + ms;
        if (pumpTimer && scheduler.isActive(pumpTimer)) {
            if (pumpDueMs <= due)
                return;
            scheduler.cancel(pumpTimer);
        }
        pumpDueMs = due;
        pumpTimer = scheduler.singleShot(ms, &timerContext, [this] {
            // Cleared before pumping, so a `schedulePump` made from inside that pump does not take
            // the timer that just fired for a pending one.
            pumpTimer = 0;
            pump();
        });
    }

    // Lets waiting requests go while the pace, the in-flight bound and any pause allow.
    void pump()
    {
        // Completing a waiter may let its coroutine run on and reach `pump` again through `fetch`
        // or `release`. The inner call returns here, and the outer loop notices the changed queues
        // and counters on its next turn.
        if (pumping)
            return;
        pumping = true;
        while (!closed) {
            // Chosen afresh each turn: a background request goes only when no screen request
            // waits, even if it was queued long before. Within one queue the order is first in,
            // first out.
            auto &queue = !screenQueue.empty() ? screenQueue : backgroundQueue;
            if (queue.empty())
                break;
            const qint64 t = now();
            // A pause stops the loop whatever waits; the timer resumes it when the pause ends,
            // because no running request may be left to do so.
            if (t < pausedUntil) {
                schedulePump(pausedUntil - t);
                break;
            }
            if (inFlight >= config.maxInFlight)
                break; // the next release pumps again
            // A rate of zero or less switches pacing off; the in-flight bound and the pauses still
            // apply.
            if (config.maxPerSecond > 0) {
                // Microseconds keep the spacing close to the rate: 30 per second gives 33333 µs,
                // where whole milliseconds would give 33 and run slightly fast.
                const qint64 intervalUs = 1'000'000 / config.maxPerSecond;
                const qint64 tUs = t * 1'000;
                // Never one start more than the rate within a window: evenly spread starts
                // alone would bunch after a late timer, and arrivals that bunch by more than
                // the window's spare time are refused by a server counting its own second.
                qint64 earliestUs = nextStartUs;
                // Once the list is full its front is the start made `maxPerSecond` requests ago.
                // With a rate of 4, the fifth start therefore waits until the first is
                // `kRateWindowMs` old, even if its evenly spaced slot comes earlier.
                if (recentStartsUs.size() >= size_t(config.maxPerSecond))
                    earliestUs = std::max(earliestUs, recentStartsUs.front() + kRateWindowMs * 1'000);
                if (tUs < earliestUs) {
                    // Rounded up to whole milliseconds: a wait of 24300 µs becomes 25 ms. Rounded
                    // down, the timer would fire before the slot and the pump would have to set
                    // another.
                    schedulePump((earliestUs - tUs + 999) / 1'000);
                    break;
                }
                // Slots keep their schedule when a timer fired late (less than one slot), so
                // lateness does not add up; after an idle spell, or a wait for the window, the
                // schedule starts anew.
                nextStartUs = (tUs - nextStartUs < intervalUs ? nextStartUs : tUs) + intervalUs;
                recentStartsUs.push_back(tUs);
                if (recentStartsUs.size() > size_t(config.maxPerSecond))
                    recentStartsUs.pop_front();
            }
            // The waiter leaves its queue and is counted before it is completed, so code that runs
            // on from `complete` sees the slot as taken and cannot be granted the same waiter
            // twice.
            const std::shared_ptr<OneShot> waiter = queue.front();
            queue.pop_front();
            ++inFlight;
            waiter->complete();
        }
        pumping = false;
    }

    // Gives back a slot that `pump` granted and at once offers it to the next waiter. Calling it
    // for a request that was never granted a slot would let too many run.
    void release()
    {
        --inFlight;
        pump();
    }

    // Ends the client. The flag comes first: woken fetches then see it and return as cancelled,
    // and new ones are refused, so nothing is added to the queues while the loops walk them. These
    // waiters were granted no slot, hence `inFlight` stays untouched.
    void close()
    {
        closed = true;
        for (auto *queue : {&screenQueue, &backgroundQueue}) {
            for (const std::shared_ptr<OneShot> &waiter : *queue)
                waiter->complete();
            queue->clear();
        }
        if (pumpTimer)
            scheduler.cancel(pumpTimer);
        http.reset(); // requests on the wire end as cancelled
    }

    // Puts the key (replacing any other) and the interface language on requests to the API,
    // and only there: a redirect to another host carries no key.
    void prepare(HttpRequest &request) const
    {
        // The mark is read and removed before the host test, so it leaves the request even when
        // the target is not the API.
        const bool skipLanguage = !request.header(kSkipLanguageMark.toByteArray()).isEmpty();
        request.removeHeader(kSkipLanguageMark.toByteArray());
        const QUrl base(config.apiBase);
        // Scheme, host and port must all match the API base; otherwise the request goes on with
        // neither key nor language.
        if (request.url.host() != base.host() || request.url.scheme() != base.scheme()
            || request.url.port() != base.port())
            return;
        QStringList items;
        bool hasLanguage = false;
        // Items are taken in encoded form and put back in strict mode, so values the caller
        // encoded are not encoded a second time.
        const QString query = request.url.query(QUrl::FullyEncoded);
        for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
            const QString name = item.section(u'=', 0, 0);
            // Dropping a key already present means the query ends with exactly one, even if the
            // hook sees the same address again.
            if (name == u"api_key")
                continue;
            hasLanguage = hasLanguage || name == u"language";
            items << item;
        }
        items << encodedQuery({{u"api_key"_s, config.apiKey}});
        // A language chosen by the caller wins. The query "page=2" gains the key and the interface
        // language, while one with its own "language" item gains just the key.
        if (!skipLanguage && !hasLanguage)
            items << encodedQuery({{u"language"_s, apiLanguage()}});
        request.url.setQuery(items.join(u'&'), QUrl::StrictMode);
    }
};

TmdbService::TmdbService(Config config, Scheduler &scheduler, SupabaseService *hosted)
    : d(std::make_shared<Private>(std::move(config), scheduler, hosted))
{
    d->http = std::make_unique<HttpClient>(scheduler, HttpClientLimits{d->config.requestDeadlineMs});
    // The hook takes a plain pointer because `Private` owns the client that owns the hook; a
    // shared pointer here would form a cycle and keep the state alive for good.
    d->http->addRequestHook([p = d.get()](HttpRequest &request) { p->prepare(request); });
}

// Only closes the state. The memory goes when the last fetch still holding `d` ends.
TmdbService::~TmdbService()
{
    d->close();
}

// The same test with which `fetch` refuses a request, so callers can ask beforehand instead of
// meeting a network error.
bool TmdbService::hasKey() const
{
    return !d->config.apiKey.isEmpty() && !d->config.apiBase.isEmpty();
}

// Tells of a pause asked for by a 429, not of ordinary waiting for a slot.
bool TmdbService::isPaused() const
{
    return d->now() < d->pausedUntil;
}

QString TmdbService::imageLanguages() const
{
    return d->imageLanguages();
}

namespace {

// One GET through the limiter; see TmdbService::get. Holds the client's state, not the
// client, so a fetch the client no longer waits for ends safely.
QCoro::Task<HttpResponse> fetch(std::shared_ptr<TmdbService::Private> p, QString path,
                                QList<std::pair<QString, QString>> parameters,
                                TmdbService::Priority priority = TmdbService::Priority::Screen,
                                bool skipLanguage = false, qint64 timeoutMs = TmdbService::kTimeoutMs)
{
    using Priority = TmdbService::Priority;
    // Refused before queuing, so no slot is used. The same answer serves a missing key, a missing
    // base and a closed client, and callers handle it like any other failed request.
    if (p->config.apiKey.isEmpty() || p->config.apiBase.isEmpty() || p->closed) {
        HttpResponse refused;
        refused.error = HttpError::Network;
        refused.errorMessage = u"no TMDB API key"_s;
        co_return refused;
    }
    QUrl url(p->config.apiBase + path);
    if (!parameters.isEmpty())
        url.setQuery(encodedQuery(parameters), QUrl::StrictMode);
    for (int attempt = 0;; ++attempt) {
        // Each attempt gets a fresh one-shot and joins the end of its queue, so a retry is paced
        // like a new request. It is queued before `pump` runs, which lets a free slot be taken at
        // once.
        auto waiter = std::make_shared<OneShot>();
        (priority == Priority::Screen ? p->screenQueue : p->backgroundQueue).push_back(waiter);
        p->pump();
        co_await waiter->wait();
        // Here the waiter was woken by `close` and not by `pump`: no slot is held, so there is
        // none to release.
        if (p->closed) {
            HttpResponse cancelled;
            cancelled.error = HttpError::Cancelled;
            co_return cancelled;
        }
        HttpRequest request;
        request.url = url;
        request.inactivityTimeoutMs = timeoutMs;
        request.headers = {{"Content-Type", "application/json"}, {"accept", "application/json"}};
        if (skipLanguage)
            request.setHeader(kSkipLanguageMark.toByteArray(), "1");
        HttpResponse response = co_await p->http->send(std::move(request));
        // After closing there is no pacing left to keep, so the slot is not handed back.
        if (p->closed)
            co_return response;
        // The pause is set before `release`, because releasing pumps at once and would send the
        // next request straight into the same refusal. The later end wins: with a pause until
        // 10000 and a clock at 6000, a Retry-After of 2 gives 8000 and changes nothing.
        if (response.status == 429) {
            const qint64 pause = retryAfterMs(response.header("Retry-After"), p->scheduler.clock().epochMs());
            p->pausedUntil = std::max(p->pausedUntil, p->now() + pause);
        }
        p->release();
        // `attempt` starts at 0, so a request is sent at most `kMaxRetriesAfter429` + 1 times. The
        // last 429 goes back to the caller, while its pause still holds for the others.
        if (response.status == 429 && attempt < TmdbService::kMaxRetriesAfter429)
            continue;
        if (!response.ok()) {
            // The path only: the query carries the key.
            logLine(u"TMDB ERROR: "_s + (response.status ? QString::number(response.status) : u"null"_s) + u' '
                    + url.path());
        }
        co_return response;
    }
}

} // namespace

QCoro::Task<HttpResponse> TmdbService::get(QString path, QList<std::pair<QString, QString>> parameters,
                                           Priority priority, bool skipLanguage, qint64 timeoutMs)
{
    // Hands over a copy of the shared pointer, so the running request depends on the state and not
    // on this object.
    return fetch(d, std::move(path), std::move(parameters), priority, skipLanguage, timeoutMs);
}

QCoro::Task<void> TmdbService::fetchConfiguration()
{
    // Held across the wait, since the answer is written into the state after the coroutine
    // resumes.
    const std::shared_ptr<Private> p = d;
    try {
        const HttpResponse response =
            co_await get(u"/configuration"_s, QList<std::pair<QString, QString>>{}, Priority::Background);
        // A failed request leaves an earlier configuration in place, as does a body that cannot be
        // parsed. A proper answer without an "images" map clears it, and image addresses return to
        // the defaults.
        if (response.status != 200) {
            if (!response.ok())
                logLine(u"TMDB Configuration Error: "_s
                        + (response.errorMessage.isEmpty() ? u"HTTP "_s + QString::number(response.status)
                                                           : response.errorMessage));
            co_return;
        }
        const QCborValue answer = Json::parse(response.body);
        if (!answer.isMap())
            throw FormatError(u"the answer is not a JSON object"_s);
        const QCborValue images = answer.toMap().value("images"_L1);
        if (images.isMap())
            p->imageConfiguration = images.toMap();
        else
            p->imageConfiguration.reset();
    } catch (const FormatError &error) {
        logLine(u"TMDB Configuration Error: "_s + error.message());
    }
}

const std::optional<QCborMap> &TmdbService::imageConfiguration() const
{
    return d->imageConfiguration;
}

// Makes an image address from base, size and path. An empty result means there is no usable
// picture, and `getBestImageUrl` relies on that to try its next choice.
QString TmdbService::buildImageUrl(const std::optional<QString> &path, const QString &size,
                                   const QString &imageType) const
{
    if (!path || path->isEmpty())
        return {};
    // Demo pictures are local paths: they are returned as they are, without base or size. One
    // containing ".." is refused so that it cannot lead out of the demo folder.
    if (path->startsWith(u"assets/demo/"_s))
        return path->contains(u".."_s) ? QString() : *path;
    if (!isSafeFilePath(*path))
        return {};
    QString base = d->config.imageBase;
    // Unset and empty differ here. Unset means the configuration has no list for this type and the
    // defaults are tried; a list without a single text stays empty, and the requested size is then
    // used as it stands.
    std::optional<QStringList> sizes;
    if (d->imageConfiguration) {
        const QCborValue secure = d->imageConfiguration->value("secure_base_url"_L1);
        if (secure.isString() && !secure.toString().isEmpty())
            base = secure.toString();
        const QCborValue listed = d->imageConfiguration->value(QString(imageType + u"_sizes"_s));
        if (listed.isArray()) {
            QStringList names;
            for (const QCborValue &name : listed.toArray()) {
                if (name.isString())
                    names << name.toString();
            }
            sizes = names;
        }
    }
    if (!sizes && defaultSizes().contains(imageType))
        sizes = defaultSizes().value(imageType);
    // Nothing is put between the parts, so the base must end in "/": it is followed by, say,
    // "w500" and then "/abc.jpg". A type unknown to both the configuration and the defaults uses
    // the requested size unchanged.
    return base + (sizes ? chooseSize(*sizes, size) : size) + *path;
}

QString TmdbService::getBestImageUrl(const std::optional<TmdbContent> &content, const QString &fallbackUrl,
                                     const ImageChoice &choice) const
{
    const QString fallback = fallbackUrl;
    if (!content)
        return fallback;
    auto poster = [&](const QString &size) { return buildImageUrl(content->posterPath(), size, u"poster"_s); };
    auto backdrop = [&](const QString &size) { return buildImageUrl(content->backdropPath(), size, u"backdrop"_s); };
    QString url;
    // The first address that is not empty wins. A poster falls back to the backdrop, a backdrop to
    // the poster, and a logo to the poster and then the backdrop; an unknown type goes straight to
    // the fallback.
    if (choice.preferredType == u"poster") {
        url = poster(choice.posterSize);
        if (url.isEmpty())
            url = backdrop(choice.backdropSize);
    } else if (choice.preferredType == u"backdrop") {
        url = backdrop(choice.backdropSize);
        if (url.isEmpty())
            url = poster(u"w500"_s);
    } else if (choice.preferredType == u"logo") {
        if (const std::optional<TmdbImage> logo = bestLogo(*content))
            url = buildImageUrl(logo->filePath, u"w500"_s, u"logo"_s);
        if (url.isEmpty())
            url = poster(u"w500"_s);
        if (url.isEmpty())
            url = backdrop(u"w780"_s);
    }
    return url.isEmpty() ? fallback : url;
}

QList<TmdbImage> TmdbService::preferLogos(QList<TmdbImage> logos, const std::optional<QString> &original,
                                          const QString &apiLanguage)
{
    const QString app = apiLanguage.section(u'-', 0, 0).toLower();
    const std::optional<QString> originalLower = original ? std::optional(original->toLower()) : std::nullopt;
    // Lower ranks come first. Doubling the group leaves room for SVG files to lead inside their
    // own group without passing into a better one. With app language "tr" and original "ja", a
    // Turkish SVG ranks -1, a Turkish PNG 0, a Japanese SVG 1, an English PNG 4, a PNG without
    // language 6 and a French PNG 8.
    auto rank = [&](const TmdbImage &logo) {
        const QString language = logo.iso6391.value_or(QString()).toLower();
        int group = 4;
        // The empty test matters when the app language itself is empty: a logo without language
        // would otherwise match it and jump from group 3 to group 0.
        if (language == app && !language.isEmpty())
            group = 0;
        else if (originalLower && language == *originalLower && !language.isEmpty())
            group = 1;
        else if (language == u"en")
            group = 2;
        else if (language.isEmpty())
            group = 3;
        return 2 * group - (logo.filePath.toLower().endsWith(u".svg"_s) ? 1 : 0);
    };
    // A stable sort keeps the incoming order among logos of equal rank, so the source's own
    // preference decides ties.
    std::stable_sort(logos.begin(), logos.end(),
                     [&](const TmdbImage &a, const TmdbImage &b) { return rank(a) < rank(b); });
    return logos;
}

QList<TmdbImage> TmdbService::preferLogos(QList<TmdbImage> logos, const std::optional<QString> &original) const
{
    return preferLogos(std::move(logos), original, d->apiLanguage());
}

std::optional<TmdbImage> TmdbService::bestLogo(const TmdbContent &content) const
{
    if (!content.hasLogos())
        return std::nullopt;
    // `constFirst` needs an element: `hasLogos` has just shown there is one, and sorting drops
    // none. The sort works on a copy, so the record keeps its own order.
    return preferLogos(*content.logos(), content.originalLanguage()).constFirst();
}

// None means the request failed or the answer was unreadable; an empty list means TMDB found
// nothing. Callers can thus tell a failure from a real absence of matches.
QCoro::Task<std::optional<QList<TmdbContent>>> TmdbService::search(QString query, QString type, QString year)
{
    QList<std::pair<QString, QString>> parameters{{u"query"_s, query}};
    if (!year.isEmpty())
        parameters.append({type == u"tv" ? u"first_air_date_year"_s : u"primary_release_year"_s, year});
    const HttpResponse response = co_await get(u"/search/"_s + type, parameters, Priority::Background);
    if (response.status != 200)
        co_return std::nullopt;
    try {
        co_return readPage(response.body);
    } catch (const FormatError &error) {
        logLine(u"TMDB Search Error: "_s + error.message());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<TmdbContent>>> TmdbService::discoverByExactDate(QString type, QString date)
{
    // An exact day is asked for as a range whose two ends are the same date, with parameter names
    // that differ between series and movies.
    const QString from = type == u"tv" ? u"first_air_date.gte"_s : u"primary_release_date.gte"_s;
    const QString to = type == u"tv" ? u"first_air_date.lte"_s : u"primary_release_date.lte"_s;
    QList<TmdbContent> found;
    for (int page = 1; page <= 3; ++page) {
        const QList<std::pair<QString, QString>> parameters{
            {from, date}, {to, date}, {u"sort_by"_s, u"popularity.desc"_s}, {u"page"_s, QString::number(page)}};
        const HttpResponse response = co_await get(u"/discover/"_s + type, parameters, Priority::Background);
        std::optional<QList<TmdbContent>> results;
        if (response.status == 200) {
            try {
                results = readPage(response.body);
            } catch (const FormatError &error) {
                logLine(u"TMDB Discover Error: "_s + error.message());
            }
        }
        // A failure on the first page is reported as none. On a later page the results gathered so
        // far are returned instead, so a result is not proof that the pages were all read.
        if (!results) {
            if (page == 1)
                co_return std::nullopt;
            break;
        }
        if (results->isEmpty())
            break;
        found.append(*results);
    }
    co_return found;
}

// Takes the second part of a locale name when it has two characters: "en_US" gives "US" and
// "pt-br" gives "BR". Anything else, such as a bare "de", gives "TR".
QString TmdbService::regionCodeOf(const QString &localeName)
{
    const QStringList parts = localeName.split(QRegularExpression(u"[_-]"_s));
    if (parts.size() >= 2 && parts.at(1).size() == 2)
        return parts.at(1).toUpper();
    return u"TR"_s;
}

QString TmdbService::regionCode() const
{
    return regionCodeOf(d->config.systemLocaleName ? d->config.systemLocaleName() : QLocale::system().name());
}

QCoro::Task<QList<QList<TmdbContent>>> TmdbService::trendingPages(QString type)
{
    // From here on the loop works through `p` and calls `fetch` directly instead of `get`; the
    // region, which needs the service object, is read before the first wait.
    const std::shared_ptr<Private> p = d;
    const QString region = regionCode();
    QList<QList<TmdbContent>> pages;
    int failuresInARow = 0;
    for (int page = 1; page <= kTrendingPages && !p->closed; ++page) {
        const QList<std::pair<QString, QString>> parameters{
            {u"page"_s, QString::number(page)},
            {u"sort_by"_s, u"popularity.desc"_s},
            {u"watch_region"_s, region},
            {u"with_watch_monetization_types"_s, u"flatrate|free|ads|rent|buy"_s}};
        const HttpResponse response = co_await fetch(p, u"/discover/"_s + type, parameters, Priority::Background,
                                                     false, kTrendingTimeoutMs);
        std::optional<QList<TmdbContent>> results;
        QString error;
        if (response.status == 200) {
            try {
                // Parsing runs in a worker because a page holds many records; a FormatError raised
                // there is caught here and counts as a failed page.
                results = co_await runInWorker(readPage, response.body);
            } catch (const FormatError &failure) {
                error = failure.message();
            }
        } else {
            error = response.errorMessage.isEmpty() ? u"HTTP "_s + QString::number(response.status)
                                                    : response.errorMessage;
        }
        if (!results) {
            logLine(u"TMDB Trending Fetch Failed (P"_s + QString::number(page) + u"): "_s + error);
            // Failures count only while they follow one another: a good page sets the counter back
            // to 0. A failed page is skipped, so a position in the returned list need not match
            // TMDB's page number.
            if (++failuresInARow >= kTrendingFailuresInARow)
                break;
            continue;
        }
        // An empty page marks the end of the listing, and later pages are not asked for.
        if (results->isEmpty())
            break;
        failuresInARow = 0;
        pages.append(std::move(*results));
    }
    co_return pages;
}

// Fills missing logos, taglines and textless posters from the details of each title. Each entry is
// appended once, changed or not, so the result keeps the length and order of the input.
QCoro::Task<QList<TmdbContent>> TmdbService::enrichTrending(QList<TmdbContent> entries, QString type)
{
    const std::shared_ptr<Private> p = d;
    QList<TmdbContent> result;
    result.reserve(entries.size());
    int fetches = 0;
    for (TmdbContent &entry : entries) {
        const bool needsLogo = !entry.hasLogos();
        const bool needsTagline = !entry.tagline() || entry.tagline()->isEmpty();
        // Without an ordinary poster a textless one is not looked for.
        const bool needsTextless = !entry.textlessPosterPath() && entry.posterPath().has_value();
        const QString itemType =
            entry.mediaType() == u"movie"_s || entry.mediaType() == u"tv"_s ? *entry.mediaType() : type;
        // An entry passes through unchanged when it lacks nothing, when the fetch budget is spent,
        // when its kind is unknown ("mixed" names no TMDB path) or when the client has closed.
        if ((!needsLogo && !needsTagline && !needsTextless) || fetches >= kEnrichFetches || itemType == u"mixed"_s
            || p->closed) {
            result.append(std::move(entry));
            continue;
        }
        // The gap falls between lookups, so the first one starts at once. The count goes up even
        // when the memo answers, which keeps the loop's length bounded.
        if (fetches > 0)
            co_await p->scheduler.sleep(kEnrichGapMs);
        ++fetches;
        const std::optional<TmdbContent> record = co_await getDetails(entry.id(), itemType);
        if (!record) {
            result.append(std::move(entry));
            continue;
        }
        TmdbContent::Changes changes;
        if (needsLogo) {
            // The separate logo request is made only if the details brought none, which saves a
            // request for most complete records.
            if (record->hasLogos())
                changes.logos = *record->logos();
            else if (QList<TmdbImage> logos = co_await getLogos(entry.id(), itemType); !logos.isEmpty())
                changes.logos = std::move(logos);
        }
        if (needsTagline && record->tagline() && !record->tagline()->isEmpty())
            changes.tagline = record->tagline();
        if (needsTextless && record->textlessPosterPath())
            changes.textlessPosterPath = record->textlessPosterPath();
        // With nothing gained, the entry stays as it was and receives no new `cachedAt`.
        if (!changes.logos && !changes.tagline && !changes.textlessPosterPath) {
            result.append(std::move(entry));
            continue;
        }
        if (p->config.precacheImage) {
            if (changes.logos && !changes.logos->isEmpty()) {
                const QString url = buildImageUrl(changes.logos->constFirst().filePath, u"w500"_s, u"logo"_s);
                if (!url.isEmpty())
                    p->config.precacheImage(url);
            }
            if (changes.textlessPosterPath) {
                const QString url = buildImageUrl(changes.textlessPosterPath, u"w780"_s, u"poster"_s);
                if (!url.isEmpty())
                    p->config.precacheImage(url);
            }
        }
        // An existing time is kept, because a field left unset in `Changes` leaves the old value.
        if (!entry.cachedAt())
            changes.cachedAt = p->scheduler.clock().nowUtc();
        result.append(entry.copyWith(std::move(changes)));
    }
    co_return result;
}

namespace {

// One page of a genre's discovery: each result's title (else name), then its original
// title (else original name) when that differs. Empty on any failure.
QCoro::Task<QStringList> discoverGenrePage(TmdbService &service, QString type, int genreId, int page,
                                   QString originalLanguage)
{
    QList<std::pair<QString, QString>> parameters{{u"page"_s, QString::number(page)},
                                                  {u"sort_by"_s, u"popularity.desc"_s},
                                                  {u"with_genres"_s, QString::number(genreId)}};
    if (!originalLanguage.isEmpty())
        parameters.append({u"with_original_language"_s, originalLanguage});
    const HttpResponse response =
        co_await service.get(u"/discover/"_s + type, parameters, TmdbService::Priority::Background);
    if (response.status != 200)
        co_return QStringList{};
    try {
        const QList<TmdbContent> results = co_await decodeBody(response.body, readPage);
        QStringList titles;
        for (const TmdbContent &result : results) {
            // A missing title passes on to the name, but an empty title does not: it stays empty
            // and is left out of the list below.
            const QString title = result.title().value_or(result.name().value_or(QString()));
            const QString original = result.originalTitle().value_or(result.originalName().value_or(QString()));
            if (!title.isEmpty())
                titles << title;
            if (!original.isEmpty() && original != title)
                titles << original;
        }
        co_return titles;
    } catch (const FormatError &error) {
        logLine(u"TMDB discoverGenreTitles error (p"_s + QString::number(page) + u"): "_s + error.message());
        co_return QStringList{};
    }
}

} // namespace

QCoro::Task<QStringList> TmdbService::discoverGenreTitles(QString type, int genreId, int pages,
                                                          QString originalLanguage)
{
    QStringList titles;
    // Pages are asked for in groups that run side by side. With 7 pages and a group of 3 the
    // groups would be 1 to 3, 4 to 6 and 7 alone; `std::min` keeps the last group within `pages`.
    for (int first = 1; first <= pages; first += kGenrePageGroup) {
        const int last = std::min(pages, first + kGenrePageGroup - 1);
        // A QCoro task starts when it is created, so filling this list sends the whole group.
        // Awaiting the tasks in order keeps the titles in page order, whichever answer comes
        // first.
        std::vector<QCoro::Task<QStringList>> group;
        for (int page = first; page <= last; ++page)
            group.push_back(discoverGenrePage(*this, type, genreId, page, originalLanguage));
        // An empty page, whether failed or past the end, stops further groups. The rest of its own
        // group is still awaited and its titles are kept.
        bool anyEmpty = false;
        for (QCoro::Task<QStringList> &task : group) {
            const QStringList found = co_await std::move(task);
            anyEmpty = anyEmpty || found.isEmpty();
            titles.append(found);
        }
        if (anyEmpty)
            break;
    }
    co_return titles;
}

QCoro::Task<std::optional<TmdbContent>> TmdbService::getDetails(qint64 id, QString type)
{
    const std::shared_ptr<Private> p = d;
    // Read once, so the memo key, the hosted lookup and the request's language agree even if the
    // interface language changes during a wait.
    const QString language = p->apiLanguage();
    const QString key = type + u'/' + QString::number(id) + u'/' + language;
    // The memo is emptied as a whole once it passes its limit. Fetches under way go on, as they
    // and their waiters hold their entries; a new caller for the same title simply starts another.
    if (p->detailsMemo.size() > kMemoLimit)
        p->detailsMemo.clear();
    std::shared_ptr<MemoEntry<std::optional<TmdbContent>>> entry = p->detailsMemo.value(key);
    if (!entry) {
        entry = std::make_shared<MemoEntry<std::optional<TmdbContent>>>();
        // Inserted before the fetch starts, so callers arriving meanwhile find the entry and wait
        // for it, and a fetch that fails at once can remove it again.
        p->detailsMemo.insert(key, entry);
        // Runs detached, so the shared fetch does not depend on the caller that began it.
        // Everything is passed as a parameter and not captured: the lambda object is a temporary,
        // and captures would be gone when the coroutine resumes.
        startDetached(
            [](std::shared_ptr<Private> p, QString key, qint64 id, QString type, QString language,
               std::shared_ptr<MemoEntry<std::optional<TmdbContent>>> entry) -> QCoro::Task<void> {
                std::optional<TmdbContent> record;
                QString error;
                if (p->hosted) {
                    const QString table = type == u"movie" ? u"tmdb_cache_movies"_s : u"tmdb_cache_tv"_s;
                    const std::optional<QCborMap> cached = co_await p->hosted->getCache(table, id, language);
                    // A row without an IMDb id was stored from a poorer answer than ours.
                    auto present = [&](QLatin1StringView name) {
                        const QCborValue value = cached->value(name);
                        return !value.isNull() && !value.isUndefined();
                    };
                    // `cached` is tested first because `present` dereferences it. A row that fails
                    // to parse leaves `record` empty, and the block below asks TMDB instead.
                    if (cached && !p->closed && (present("imdb_id"_L1) || present("external_ids"_L1))) {
                        ParsedRecord parsed = co_await runInWorker(parseRecordMap, *cached);
                        record = std::move(parsed.content);
                        error = parsed.error;
                    }
                }
                if (!record && !p->closed) {
                    // One request brings the record and its related lists together. Naming the
                    // language here also keeps `prepare` from adding its own.
                    const QList<std::pair<QString, QString>> parameters{
                        {u"language"_s, language},
                        {u"append_to_response"_s, u"images,credits,videos,similar,recommendations,external_ids"_s},
                        {u"include_image_language"_s, p->imageLanguages()}};
                    const HttpResponse response =
                        co_await fetch(p, u"/"_s + type + u'/' + QString::number(id), parameters);
                    if (response.status == 200) {
                        ParsedRecord parsed = co_await runInWorker(parseRecord, response.body);
                        record = std::move(parsed.content);
                        error = parsed.error;
                    } else if (!response.ok()) {
                        error = response.errorMessage.isEmpty() ? u"HTTP "_s + QString::number(response.status)
                                                                : response.errorMessage;
                    }
                }
                if (!error.isEmpty())
                    logLine(u"TMDB Details Error: "_s + QString::number(id) + u" ("_s + type + u"): "_s + error);
                // A failure is not remembered. The comparison matters after the memo was emptied:
                // the key may by then belong to a newer fetch, whose entry must stay.
                if (!record && p->detailsMemo.value(key) == entry)
                    p->detailsMemo.remove(key); // the next caller tries again
                // The value is stored before the waiters are woken, since they read it as soon as
                // they resume.
                entry->value = std::move(record);
                entry->done.complete();
            }(p, key, id, type, language, entry),
            u"TMDB Details Error: "_s);
    }
    co_await entry->done.wait();
    // The value is an optional inside an optional: the outer one says that the fetch has finished,
    // the inner one whether it found a record. Both empty cases become none for the caller.
    co_return entry->value.value_or(std::nullopt);
}

QCoro::Task<QList<TmdbImage>> TmdbService::getLogos(qint64 id, QString type)
{
    const std::shared_ptr<Private> p = d;
    const QString key = type + u'/' + QString::number(id);
    if (p->logosMemo.size() > kMemoLimit)
        p->logosMemo.clear();
    std::shared_ptr<MemoEntry<QList<TmdbImage>>> entry = p->logosMemo.value(key);
    if (!entry) {
        entry = std::make_shared<MemoEntry<QList<TmdbImage>>>();
        p->logosMemo.insert(key, entry);
        startDetached(
            [](std::shared_ptr<Private> p, QString key, qint64 id, QString type,
               std::shared_ptr<MemoEntry<QList<TmdbImage>>> entry) -> QCoro::Task<void> {
                std::optional<QList<TmdbImage>> logos;
                try {
                    if (p->hosted) {
                        const std::optional<QCborMap> cached = co_await p->hosted->getImageCache(id, type);
                        // An empty hosted list does not settle the matter; TMDB is asked as if
                        // there were no row.
                        if (cached && cached->value("logos"_L1).isArray() && !cached->value("logos"_L1).toArray().isEmpty())
                            logos = readImages(cached->value("logos"_L1).toArray());
                    }
                    const QString path = u"/"_s + type + u'/' + QString::number(id) + u"/images"_s;
                    if (!logos && !p->closed) {
                        const QList<std::pair<QString, QString>> languages{
                            {u"include_image_language"_s, p->imageLanguages()}};
                        const HttpResponse first = co_await fetch(p, path, languages);
                        if (first.status == 200) {
                            logos = readImages(listOf(first.body, "logos"_L1));
                            if (logos->isEmpty() && !p->closed) {
                                // Some titles have logos only in languages the first ask left out.
                                const HttpResponse second =
                                    co_await fetch(p, path, QList<std::pair<QString, QString>>{});
                                // If this second request fails, `logos` stays the empty list from
                                // the first, which counts as an answer and is remembered.
                                if (second.status == 200)
                                    logos = readImages(listOf(second.body, "logos"_L1));
                            }
                        }
                    }
                } catch (const FormatError &error) {
                    // Clearing the list marks a failure. An empty list left by the first answer
                    // would otherwise be remembered after the second one proved unreadable.
                    logos.reset();
                    logLine(u"TMDB Logos Error: "_s + QString::number(id) + u" ("_s + type + u"): "_s
                            + error.message());
                }
                // Only an unset list is forgotten; a title that truly has no logos stays in the
                // memo and is not asked for again.
                if (!logos && p->logosMemo.value(key) == entry)
                    p->logosMemo.remove(key);
                // The original language is not known here, so that group of the ranking goes
                // unused. `bestLogo` sorts again with it once a record holds the logos.
                entry->value = logos ? preferLogos(*logos, std::nullopt, p->apiLanguage()) : QList<TmdbImage>{};
                entry->done.complete();
            }(p, key, id, type, entry),
            u"TMDB Logos Error: "_s);
    }
    co_await entry->done.wait();
    co_return entry->value.value_or(QList<TmdbImage>{});
}

QCoro::Task<std::optional<QString>> TmdbService::getTextlessPoster(qint64 id, QString type)
{
    // Asks for images without a language only. The `true` below keeps `prepare` from adding the
    // interface language to this request.
    const QList<std::pair<QString, QString>> parameters{{u"include_image_language"_s, u"null"_s}};
    const HttpResponse response = co_await get(u"/"_s + type + u'/' + QString::number(id) + u"/images"_s,
                                               parameters, Priority::Screen, true);
    if (response.status != 200)
        co_return std::nullopt;
    try {
        std::optional<QString> best;
        // Starts below zero so that a poster with no votes, scored 0.0, can still be chosen. With
        // votes 5.3, 5.3 and 5.1 the first is taken.
        double bestVote = -1;
        for (const QCborValue &element : listOf(response.body, "posters"_L1)) {
            // Unlike `readImages`, this skips an unsuitable element and goes on, as one good
            // poster is enough.
            if (!element.isMap())
                continue;
            const QCborMap poster = element.toMap();
            const QCborValue language = poster.value("iso_639_1"_L1);
            const QCborValue path = poster.value("file_path"_L1);
            if (!(language.isUndefined() || language.isNull()) || !path.isString())
                continue;
            const QCborValue vote = poster.value("vote_average"_L1);
            // JSON writes a whole vote such as 5 as an integer and 5.3 as a fraction, so both
            // kinds are read; anything else scores 0.
            const double score = vote.isInteger() ? double(vote.toInteger()) : vote.isDouble() ? vote.toDouble() : 0.0;
            if (score > bestVote) { // the earlier of equal votes stays
                bestVote = score;
                best = path.toString();
            }
        }
        // May be none even after a good answer, when no poster lacks a language, so callers cannot
        // tell that from a failed request.
        co_return best;
    } catch (const FormatError &error) {
        logLine(u"TMDB Textless Poster Error: "_s + QString::number(id) + u" ("_s + type + u"): "_s + error.message());
        co_return std::nullopt;
    }
}

QCoro::Task<QList<TmdbEpisode>> TmdbService::getEpisodes(qint64 tvId, int season, std::optional<QString> language)
{
    // The language asked for, or the API language when the caller names none. The result is not
    // remembered, so each call sends a request.
    const QList<std::pair<QString, QString>> parameters{{u"language"_s, language.value_or(d->apiLanguage())}};
    const HttpResponse response =
        co_await get(u"/tv/"_s + QString::number(tvId) + u"/season/"_s + QString::number(season), parameters);
    if (response.status != 200)
        co_return QList<TmdbEpisode>{};
    try {
        QList<TmdbEpisode> episodes;
        for (const QCborValue &element : listOf(response.body, "episodes"_L1)) {
            if (!element.isMap())
                throw FormatError(u"an episode is not a map"_s);
            QString error;
            std::optional<TmdbEpisode> episode = TmdbEpisode::fromJson(element.toMap(), &error);
            // One unreadable episode rejects the season: the caller gets an empty list, the same
            // as for a failed request or a season without episodes.
            if (!episode)
                throw FormatError(error);
            episodes.append(std::move(*episode));
        }
        co_return episodes;
    } catch (const FormatError &error) {
        logLine(u"TMDB Episodes Error: "_s + QString::number(tvId) + u" (S"_s + QString::number(season) + u"): "_s
                + error.message());
        co_return QList<TmdbEpisode>{};
    }
}
