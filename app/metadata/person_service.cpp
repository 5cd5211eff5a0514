/*
 * Answers a person request from the cache box when a fresh entry is there, otherwise from one TMDB
 * request under a time limit. Cached and fetched maps take the same path, through textKeyed and
 * then PersonDetails::fromJson. Entries or answers that cannot be read are logged and end as an
 * empty result, which on the cache side leads on to a fetch. The English biography is an ordinary
 * person request with a fixed language, so it shares the cache.
 */
#include "metadata/person_service.h"

#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

// The same map with every key as text, nested maps likewise; maps inside lists as they are.
QCborMap textKeyed(const QCborMap &map)
{
    QCborMap copy;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Later look-ups use text keys, so an integer key 5 becomes "5".
        const QString key = it.key().isString() ? it.key().toString() : it.key().toVariant().toString();
        copy.insert(key, it.value().isMap() ? QCborValue(textKeyed(it.value().toMap())) : it.value());
    }
    return copy;
}

} // namespace

// `boxes` and `apiLanguage` may be left unset; `tmdb`, `clock` and `scheduler` are dereferenced
// unchecked and must outlive the service's tasks.
PersonService::PersonService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// The language is part of the key so that translations do not overwrite each other; the prefix
// must stay what isPersonKey tests.
QString PersonService::cacheKey(const QString &language, qint64 id)
{
    return u"person_"_s + language + u'_' + QString::number(id);
}

std::optional<PersonDetails> PersonService::fromCache(const QString &key) const
{
    const std::shared_ptr<Box> cache = m_deps.boxes ? m_deps.boxes->openedBox(Storage::Boxes::tmdbCache.name) : nullptr;
    if (!cache)
        return std::nullopt;
    try {
        const QCborValue stored = cache->get(key);
        if (!stored.isMap())
            return std::nullopt;
        const QCborMap map = textKeyed(stored.toMap());
        // Written in UTC with "Z"; an older entry without a zone is read as local time.
        const QDateTime cachedAt =
            QDateTime::fromString(map.value("cached_at"_L1).toString(), Qt::ISODateWithMs);
        if (!cachedAt.isValid())
            throw FormatError(u"unreadable cached_at"_s);
        // An entry aged exactly 604,800,000 ms is already stale. It stays in the box until a
        // successful fetch writes over the same key.
        if (m_deps.clock->epochMs() - cachedAt.toMSecsSinceEpoch() >= kCacheLifetimeMs)
            return std::nullopt;
        QString error;
        std::optional<PersonDetails> person = PersonDetails::fromJson(map, &error);
        if (!person)
            throw FormatError(error);
        return person;
    } catch (const std::exception &failure) {
        logLine(u"PersonService cache read error ("_s + key + u"): "_s + QString::fromUtf8(failure.what()));
        return std::nullopt;
    }
}

QCoro::Task<std::optional<PersonDetails>> PersonService::getPerson(qint64 id, QString language)
{
    // Settled before the key is built, so an empty language and the interface's own one, named
    // outright, share an entry.
    if (language.isEmpty())
        language = m_deps.apiLanguage ? m_deps.apiLanguage() : u"en-US"_s;
    const QString key = cacheKey(language, id);
    if (std::optional<PersonDetails> cached = fromCache(key))
        co_return cached;

    // Owned by both this coroutine and the request, so the slot lives until the later of the two
    // is done with it.
    auto response = std::make_shared<std::optional<HttpResponse>>();
    // The lambda captures nothing and takes its values as parameters: those are kept in the
    // coroutine's own frame, while captures would die with the temporary closure at the end of
    // this statement.
    const TimeLimitOutcome outcome = co_await runWithin(
        *m_deps.scheduler, kRequestLimitMs,
        [](TmdbService &tmdb, qint64 id, QString language,
           std::shared_ptr<std::optional<HttpResponse>> response) -> QCoro::Task<void> {
            // append_to_response makes TMDB put the credits into the same answer, under the key
            // PersonDetails::fromJson reads.
            QList<std::pair<QString, QString>> parameters;
            parameters.append({u"language"_s, language});
            parameters.append({u"append_to_response"_s, u"combined_credits"_s});
            // The language is our own: the client adds none.
            *response = co_await tmdb.get(u"/person/"_s + QString::number(id), std::move(parameters),
                                          TmdbService::Priority::Screen, true);
        }(*m_deps.tmdb, id, language, response));
    const QString failurePrefix =
        u"PersonService getPerson error ("_s + QString::number(id) + u", "_s + language + u"): "_s;
    // Covers a request that did not finish as well as one that left no response; the status below
    // may be read only after this test.
    if (!outcome.finished() || !*response) {
        logLine(failurePrefix + outcome.error);
        co_return std::nullopt;
    }
    // Nothing is logged or cached here, so the next call asks TMDB again.
    if ((*response)->status != 200)
        co_return std::nullopt;
    try {
        const QCborValue answer = Json::parse((*response)->body);
        if (!answer.isMap())
            co_return std::nullopt;
        QCborMap stored = textKeyed(answer.toMap());
        stored.insert(u"cached_at"_s, m_deps.clock->nowUtc().toString(Qt::ISODateWithMs));
        QString error;
        // Parsed before it is stored, so an answer that yields no person never enters the cache.
        std::optional<PersonDetails> person = PersonDetails::fromJson(stored, &error);
        if (!person)
            throw FormatError(error);
        if (const std::shared_ptr<Box> cache =
                m_deps.boxes ? m_deps.boxes->openedBox(Storage::Boxes::tmdbCache.name) : nullptr) {
            // Not awaited: the caller gets the person without waiting for the write, and a failed
            // write costs only a log line.
            startDetached(cache->put(key, stored), u"PersonService cache write error ("_s + key + u"): "_s);
        }
        co_return person;
    } catch (const std::exception &failure) {
        logLine(failurePrefix + QString::fromUtf8(failure.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> PersonService::getBiographyEnglish(qint64 id)
{
    const std::optional<PersonDetails> person = co_await getPerson(id, u"en-US"_s);
    // A biography of nothing but white space counts as none; otherwise the text is returned
    // untrimmed.
    if (!person || !person->biography || person->biography->trimmed().isEmpty())
        co_return std::nullopt;
    co_return person->biography;
}
