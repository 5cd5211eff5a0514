#include "catalogue/background_sync_service.h"

#include "catalogue/history_key.h"
#include "metadata/metadata_resolver.h"
#include "metadata/smart_name_matcher.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The work list: insertion order kept, a later entry under the same key replacing the pair.
// Room for every title is made at once: a list or index that grew by doubling would copy
// some 16,000 entries in one step of the pass, and a step may not hold the UI thread long.
//
// The titles' texts are copied into a few large blocks that the entries look into, and the
// blocks go with the list. A text in an allocation of its own, let go of as the pass got
// through its title, went to the allocator's fast bins, where glibc keeps small freed
// chunks unmerged until a large allocation asks for them: while the pass read 10,000
// cached records nothing asked, and the first match after them merged the whole pile in
// one step of milliseconds.
class SyncWorkList {
public:
    struct Entry {
        QStringView key;
        QStringView name;
        QStringView type;
    };

    explicit SyncWorkList(qsizetype capacity)
    {
        m_index.reserve(capacity);
        m_entries.reserve(capacity);
    }

    void put(QStringView key, QStringView name, QStringView type)
    {
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_entries[*found] = {m_entries[*found].key, keep(name), keep(type)};
            return;
        }
        const Entry entry{keep(key), keep(name), keep(type)};
        m_index.insert(entry.key, m_entries.size());
        m_entries.append(entry);
    }

    // The entries, in order; their texts live as long as the list.
    const QList<Entry> &entries() const { return m_entries; }
    // Once every title is in, the index of keys is of no more use.
    void dropIndex() { m_index = {}; }

private:
    static constexpr qsizetype kBlockChars = 32'768; // 64 KB

    // A copy of `text` in the last block, or in a new one when it does not fit; a block is
    // never grown, so the views into it stay valid.
    QStringView keep(QStringView text)
    {
        if (m_blocks.isEmpty() || m_blocks.last().size() + text.size() > m_blocks.last().capacity()) {
            m_blocks.append(QString());
            m_blocks.last().reserve(std::max(kBlockChars, text.size()));
        }
        QString &block = m_blocks.last();
        const qsizetype offset = block.size();
        block.append(text);
        return QStringView(block).sliced(offset, text.size());
    }

    QHash<QStringView, qsizetype> m_index;
    QList<Entry> m_entries;
    QList<QString> m_blocks;
};

// Keys taken from a box per step of a walk: copying them is a small part of a slice.
constexpr qsizetype kKeysPerStep = 256;

int logoRank(const TmdbImage &logo)
{
    const QString language = logo.iso6391.value_or(QString());
    if (language == u"tr")
        return 3;
    if (language == u"en")
        return 2;
    return language.isEmpty() ? 1 : 0;
}

std::optional<QString> textField(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::runtime_error(std::string(key.data(), size_t(key.size())) + " is not a text");
    return value.toString();
}

} // namespace

BackgroundSyncService::BackgroundSyncService(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.elapsedUs) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_deps.elapsedUs = [timer] { return timer->nsecsElapsed() / 1'000; };
    }
}

BackgroundSyncService::~BackgroundSyncService() = default;

QString BackgroundSyncService::kindOfDownload(const QString &name)
{
    const IPTVMetadata meta = MetadataResolver::resolve(name);
    if (meta.season || meta.episode)
        return u"tv"_s;
    static const QRegularExpression word(u"(?<![\\p{L}\\p{N}])(bölüm|episode)(?![\\p{L}\\p{N}])"_s,
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::UseUnicodePropertiesOption);
    return word.match(name).hasMatch() ? u"tv"_s : u"movie"_s;
}

void BackgroundSyncService::start()
{
    if (m_running)
        return;
    m_running = true;
    const std::weak_ptr<int> alive = m_alive;
    m_deps.scheduler->singleShot(0, nullptr, [this, alive] {
        if (alive.expired())
            return;
        startDetached(pass(), u"BackgroundSyncService Error: "_s);
    });
}

void BackgroundSyncService::restartSlice()
{
    m_sliceStartUs = m_deps.elapsedUs();
}

QCoro::Task<void> BackgroundSyncService::yieldWhenDue()
{
    const qint64 ran = m_deps.elapsedUs() - m_sliceStartUs;
    m_longestSliceUs = std::max(m_longestSliceUs, ran);
    if (ran < kSliceBudgetUs)
        co_return;
    co_await m_deps.scheduler->sleep(0); // the event loop runs: frames, input, answers
    restartSlice();
}

QCoro::Task<void> BackgroundSyncService::pass()
{
    const std::weak_ptr<int> alive = m_alive;
    struct Finish {
        BackgroundSyncService *self;
        std::weak_ptr<int> alive;
        ~Finish()
        {
            if (alive.expired())
                return;
            self->m_running = false;
            ++self->m_passes;
            if (self->onPassEnd)
                self->onPassEnd();
        }
    } finish{this, alive};

    std::shared_ptr<Box> downloads;
    std::shared_ptr<Box> favorites;
    std::shared_ptr<Box> cache;
    try {
        // An opening may wait (for another opening of the same box): the service may be gone
        // when it ends, with the functions it was given.
        downloads = co_await m_deps.openBox(Storage::Boxes::downloads.name);
        if (alive.expired())
            co_return;
        favorites = co_await m_deps.openBox(Storage::Boxes::favorites.name);
        if (alive.expired())
            co_return;
        cache = co_await m_deps.openBox(Storage::Boxes::tmdbCache.name);
    } catch (const std::exception &error) {
        logLine(u"BackgroundSyncService Error: "_s + QString::fromUtf8(error.what()));
        co_return;
    }
    if (alive.expired() || !downloads || !favorites || !cache)
        co_return;
    restartSlice();

    // The boxes' keys are walked a few hundred at a time: a copy of every key, taken and
    // let go of in one step each, held the thread for milliseconds in a box of 20,000.
    SyncWorkList work(downloads->size() + favorites->size());
    Box::KeyWalk downloadWalk;
    for (QStringList ids = downloads->nextKeys(downloadWalk, kKeysPerStep); !ids.isEmpty();
         ids = downloads->nextKeys(downloadWalk, kKeysPerStep)) {
        for (const QString &id : std::as_const(ids)) {
            try {
                const QCborValue value = downloads->get(id);
                if (!value.isMap())
                    throw std::runtime_error("not a map");
                const QCborMap map = value.toMap();
                const std::optional<QString> ownId = textField(map, "id"_L1);
                const std::optional<QString> url = textField(map, "url"_L1);
                const QString name = textField(map, "name"_L1).value_or(QString());
                QString key = ownId && !ownId->isEmpty() ? *ownId : url.value_or(QString());
                if (key.startsWith(u"http"_s))
                    key = HistoryKey::forUrl(key); // the catalogue keys titles by item key
                if (!key.isEmpty() && !name.isEmpty())
                    work.put(key, name, kindOfDownload(name));
            } catch (const std::exception &error) {
                logLine(u"BackgroundSyncService: skipped download "_s + id + u": "_s + QString::fromUtf8(error.what()));
            }
            co_await yieldWhenDue();
            if (alive.expired())
                co_return;
        }
    }
    Box::KeyWalk favoriteWalk;
    for (QStringList favoriteKeys = favorites->nextKeys(favoriteWalk, kKeysPerStep); !favoriteKeys.isEmpty();
         favoriteKeys = favorites->nextKeys(favoriteWalk, kKeysPerStep)) {
        for (const QString &favoriteKey : std::as_const(favoriteKeys)) {
            try {
                const QCborValue value = favorites->get(favoriteKey);
                if (value.isUndefined() || value.isNull())
                    continue;
                if (!value.isMap())
                    throw std::runtime_error("not a map");
                const QCborMap map = value.toMap();
                const QString name = textField(map, "name"_L1).value_or(QString());
                if (name.isEmpty())
                    continue;
                const QCborValue typeValue = map.value("type"_L1);
                if (typeValue.isUndefined()) { // a series record
                    work.put(favoriteKey.section(u'_', 1), name, u"tv"_s);
                } else {
                    if (!typeValue.isNull() && !typeValue.isInteger())
                        throw std::runtime_error("type is not an integer");
                    const qint64 type = typeValue.isInteger() ? typeValue.toInteger() : 0;
                    const QString url = textField(map, "url"_L1).value_or(QString());
                    if ((type == 1 || type == 2) && !url.isEmpty())
                        work.put(HistoryKey::forUrl(url), name, type == 1 ? u"movie"_s : u"tv"_s);
                }
            } catch (const std::exception &error) {
                logLine(u"BackgroundSyncService: skipped favourite "_s + favoriteKey + u": "_s +
                        QString::fromUtf8(error.what()));
            }
            co_await yieldWhenDue();
            if (alive.expired())
                co_return;
        }
    }

    work.dropIndex();
    for (const SyncWorkList::Entry &entry : work.entries()) {
        std::optional<TmdbContent> record;
        // Copies for the box and the matcher, which may keep them beyond this title.
        const QString key = entry.key.toString();
        const QCborValue stored = cache->get(key);
        if (stored.isMap())
            record = TmdbContent::fromJson(stored.toMap());
        if (!record) {
            ++m_matches;
            std::optional<TmdbContent> matched;
            try {
                matched = co_await m_deps.matcher->match(entry.name.toString(), entry.type.toString());
            } catch (const std::exception &error) {
                logLine(u"BackgroundSyncService: match failed for "_s + key + u": "_s +
                        QString::fromUtf8(error.what()));
            }
            if (alive.expired())
                co_return;
            if (matched) {
                startDetached(cache->put(key, matched->toJson()), u"BackgroundSyncService write: "_s);
                record = std::move(matched);
                co_await m_deps.scheduler->sleep(m_deps.paceMs);
                if (alive.expired())
                    co_return;
            }
            restartSlice();
        }
        if (record && m_deps.keepPicture) {
            if (record->posterPath())
                m_deps.keepPicture(m_deps.imageBase + u"w342"_s + *record->posterPath());
            if (record->backdropPath())
                m_deps.keepPicture(m_deps.imageBase + u"w1280"_s + *record->backdropPath());
            if (record->hasLogos()) {
                QList<TmdbImage> logos = *record->logos();
                std::stable_sort(logos.begin(), logos.end(),
                                 [](const TmdbImage &a, const TmdbImage &b) { return logoRank(a) > logoRank(b); });
                m_deps.keepPicture(m_deps.imageBase + u"w500"_s + logos.constFirst().filePath);
            }
        }
        co_await yieldWhenDue();
        if (alive.expired())
            co_return;
    }
}
