#include "guide/epg_service.h"

#include "guide/epg_channel_matcher.h"
#include "guide/epg_disk_form.h"
#include "guide/epg_guide.h"
#include "guide/xmltv_download.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/huge_page_arena.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/string_hash.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Memos are emptied whole when they pass their bound, so a long session of browsing never
// holds every channel's list at once.
constexpr qsizetype kListMemoLimit = 1000;
constexpr qsizetype kResolveMemoLimit = 20000;

// A playlist channel as the memos know it: its guide id (none and empty alike) and its name,
// held as shared texts, so a look-up makes no new string.
struct ChannelKey {
    QString tvgId;
    QString name;
    bool operator==(const ChannelKey &other) const = default;
};

// One text hashed, not both: keys that are equal have the same guide id, so the choice is the
// same for them; channels that share a guide id under other names are few.
size_t qHash(const ChannelKey &key, size_t seed = 0)
{
    return qHash(key.tvgId.isEmpty() ? key.name : key.tvgId, seed);
}

// What the lookups remember of playlist channels, by their key: the guide channel each
// resolved to and where its last now/next answer lies. One entry for both, so a channel's
// first answer costs one look-up and one insertion, not two of each. The entries lie in one
// array and the table is open-addressed, so a worker can make all of its room (every page
// touched) before a guide is installed, and the first pass over a playlist allocates nothing:
// a QHash allocates its entries a bucket span at a time as it fills and moves them all each
// time it grows.
class ChannelMemoTable {
public:
    static constexpr qint32 kUnresolved = -2;

    struct Entry {
        ChannelKey key;
        qint32 guideChannel = kUnresolved; // the matched guide channel's ordinal, -1 for none
        qint32 ownAnswer = -1;             // its slot among the service's shifted answers
        qint32 sharedAnswer = -1;          // or the guide channel whose unshifted answer it shows
    };

    // Room for `entries` entries without growing, every page written: for a worker to make.
    void prepare(qsizetype entries)
    {
        m_entries.resize(size_t(entries)); // writes the room, which clear() keeps
        m_entries.clear();
        m_slots.assign(slotCountFor(entries), Slot{});
    }

    qsizetype size() const { return qsizetype(m_entries.size()); }

    // Empties the table and keeps its room.
    void clear()
    {
        m_entries.clear();
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
    }

    Entry *find(const ChannelKey &key, size_t hash)
    {
        if (m_slots.empty())
            return nullptr;
        const quint32 tag = tagOf(hash);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = tag & mask; m_slots[i].entry >= 0; i = (i + 1) & mask) {
            if (m_slots[i].tag == tag && m_entries[size_t(m_slots[i].entry)].key == key)
                return &m_entries[size_t(m_slots[i].entry)];
        }
        return nullptr;
    }

    // A new entry for a key find() did not find; valid until the next insertion or clear.
    Entry &insert(const ChannelKey &key, size_t hash)
    {
        if (2 * (m_entries.size() + 1) > m_slots.size())
            grow();
        const quint32 tag = tagOf(hash);
        place(Slot{tag, qint32(m_entries.size())});
        m_entries.push_back(Entry{key});
        return m_entries.back();
    }

private:
    struct Slot {
        quint32 tag = 0;  // the key's hash, told apart here before its entry is read
        qint32 entry = -1;
    };

    static quint32 tagOf(size_t hash) { return quint32(hash ^ (hash >> 32)); }

    // A power of two with room for twice the entries: probes stay short.
    static size_t slotCountFor(qsizetype entries)
    {
        size_t count = 16;
        while (count < 2 * size_t(entries))
            count *= 2;
        return count;
    }

    void place(Slot slot)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot.tag & mask;
        while (m_slots[i].entry >= 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(16, 2 * m_slots.size())));
        for (const Slot &slot : old) {
            if (slot.entry >= 0)
                place(slot);
        }
    }

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
};

ChannelKey memoKeyOf(const QString &name, const std::optional<QString> &tvgId)
{
    return ChannelKey{tvgId.value_or(QString()), name};
}

QStringList trimmedSources(const QStringList &urls)
{
    QStringList sources;
    for (const QString &url : urls) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty())
            sources.append(trimmed);
    }
    return sources;
}

struct DiskRead {
    QString path;
    qint64 nowMs = 0;
};

struct DiskWrite {
    std::shared_ptr<const EpgGuideStore> guide;
    QString path;
    QString legacyPath;
};

// One source's answer, and whether it is only the part of a download that broke off.
struct Fetched {
    EpgParseResult result;
    bool partial = false;
};

// Texts of now/next answers, decoded into large shared blocks. A first pass over a playlist
// makes thousands of them: a fresh allocation each would touch fresh memory a 4 KiB page at a
// time, and a first touch costs a page fault, which on a virtual machine is microseconds (tens
// of them when the host is busy). The first block comes from the worker that prepared the
// guide, its pages already touched there; later ones ask for huge pages. A block lives on
// while any text in it is held.
class NowNextTextPool {
public:
    static constexpr qsizetype kBlockUnits = qsizetype(HugePageArena::kHugePageBytes / sizeof(char16_t));

    // A block of kBlockUnits with every page touched, for a worker to make.
    static QString touchedBlock()
    {
        QString block = HugePageArena::textBlock(kBlockUnits);
        char16_t *const units = reinterpret_cast<char16_t *>(block.data());
        for (qsizetype i = 0; i < block.size(); i += 2048)
            units[i] = 0;
        return block;
    }

    // Starts over in `block` (none: the next text opens one).
    void reset(QString block = QString())
    {
        m_block = std::move(block);
        m_at = m_block.isEmpty() ? nullptr : reinterpret_cast<char16_t *>(m_block.data());
        m_room = m_block.size();
    }

    // The text of `utf8` as UnicodeText::fromUtf8 decodes it.
    QString make(QByteArrayView utf8)
    {
        if (utf8.isEmpty())
            return QString();
        // UTF-8 never takes fewer bytes than UTF-16 units.
        makeRoom(utf8.size());
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        QChar *const end = decoder.appendToBuffer(reinterpret_cast<QChar *>(m_at), utf8);
        const qsizetype units = qsizetype(reinterpret_cast<char16_t *>(end) - m_at);
        QString text = UnicodeText::sharedSlice(m_block, m_at, units);
        m_at += units;
        m_room -= units;
        return text;
    }

    // The same text, in the pool.
    QString copy(QStringView text)
    {
        if (text.isEmpty())
            return QString();
        makeRoom(text.size());
        std::copy(text.utf16(), text.utf16() + text.size(), m_at);
        QString copied = UnicodeText::sharedSlice(m_block, m_at, text.size());
        m_at += text.size();
        m_room -= text.size();
        return copied;
    }

private:
    void makeRoom(qsizetype units)
    {
        if (m_room < units)
            reset(HugePageArena::textBlock(std::max(kBlockUnits, units)));
    }

    QString m_block; // written only through m_at, ahead of every text that shares it
    char16_t *m_at = nullptr;
    qsizetype m_room = 0;
};

// A now/next answer and the instants it holds for: worked out at `from`, it stays the answer
// until the programme found running ends. One made when nothing ran holds for no instant.
struct KnownAnswer {
    qint64 from = 0;
    qint64 until = 0;
    NowNext::Pair pair;

    bool holdsAt(qint64 atMs) const { return from <= atMs && atMs < until; }
};

// What runs on a guide channel at `atMs` and what follows, as NowNext::of picks them from its
// list (the first programme that spans the instant, else the first), with the texts in
// `texts`' blocks. The choice holds for every later instant up to the end of the programme
// found: those before it in start order ended by `atMs`.
KnownAnswer workOut(const EpgGuide::Channel &channel, qint64 atMs, NowNextTextPool &texts)
{
    KnownAnswer answer;
    const EpgGuideStore &store = *channel.store;
    const qsizetype count = store.programmeCount(channel.index);
    if (count == 0)
        return answer;
    const qsizetype running = store.firstRunningAt(channel.index, atMs);
    const qsizetype current = std::max<qsizetype>(running, 0);
    // A copy in the pool, so that every text of an answer shares one block.
    const QString channelId = texts.copy(store.channelId(channel.index));
    // As EpgGuideStore::programme makes it, with the texts in the pool's blocks.
    auto make = [&](qsizetype i) {
        const EpgGuideStore::Programme &p = store.programmeAt(channel.index, i);
        const QByteArrayView title = store.title(channel.index, i);
        const QByteArrayView lower = store.titleLower(channel.index, i);
        EpgProgram programme;
        programme.title = texts.make(title);
        programme.description = texts.make(store.description(channel.index, i));
        programme.titleLower = lower == title ? programme.title : texts.make(lower);
        programme.startMs = p.startMs;
        programme.endMs = p.endMs;
        programme.channelId = channelId;
        return programme;
    };
    answer.pair.now = make(current);
    if (current + 1 < count)
        answer.pair.next = make(current + 1);
    if (running >= 0) {
        answer.from = atMs;
        answer.until = answer.pair.now->endMs;
    }
    return answer;
}

// An answer moved by a channel's correction: its programmes and the instants it holds for.
KnownAnswer shiftedBy(const KnownAnswer &answer, qint64 shiftMs)
{
    KnownAnswer moved = answer;
    for (std::optional<EpgProgram> *programme : {&moved.pair.now, &moved.pair.next}) {
        if (*programme) {
            (*programme)->startMs += shiftMs;
            (*programme)->endMs += shiftMs;
        }
    }
    if (moved.from < moved.until) {
        moved.from += shiftMs;
        moved.until += shiftMs;
    }
    return moved;
}

struct Installable {
    std::shared_ptr<const EpgGuide> guide;
    std::shared_ptr<const EpgChannelIndex> index;
    QSet<QDate> days;
    // For the first now/next answers: room for the playlist channels' memo entries, and per
    // guide channel (in merge order) its answer. A worker works every channel's answer out
    // for the time the load began, its texts in a block of its own; installed at once, they
    // are worked out when first asked.
    ChannelMemoTable memo;
    std::vector<KnownAnswer> answers;
    NowNextTextPool texts;
};

// The merged guide of the sources' stores with its index and days: a few milliseconds for a
// guide of thousands of channels, so a large one is made off the UI thread. In a worker
// (`inWorker`) it also makes what the first now/next answers need that no playlist decides,
// so that the UI thread's first pass over a playlist only resolves its channels and copies
// answers: its reads of tables built on another core are what made that pass slow.
Installable prepareInstall(const std::vector<std::shared_ptr<const EpgGuideStore>> &stores, qint64 nowMs,
                           bool inWorker)
{
    Installable out;
    out.guide = EpgGuide::merge(stores);
    if (out.guide->isEmpty())
        return out;
    out.index = std::make_shared<const EpgChannelIndex>(
        EpgChannelIndex::build(out.guide->channelIds(), out.guide->displayNames()));
    out.days = out.guide->localDays();
    const qsizetype channels = out.guide->channelCount();
    if (!inWorker) {
        out.answers.resize(size_t(channels));
        return out;
    }
    out.memo.prepare(std::min(channels, kResolveMemoLimit));
    out.texts.reset(NowNextTextPool::touchedBlock());
    out.answers.reserve(size_t(channels));
    for (qsizetype c = 0; c < channels; ++c)
        out.answers.push_back(workOut(out.guide->channelAt(c), nowMs, out.texts));
    return out;
}

} // namespace

struct EpgService::Private {
    struct Flight {
        QString key;
        OneShot done;
        std::shared_ptr<const EpgGuide> result = EpgGuide::merge({});
    };

    Dependencies deps;
    std::shared_ptr<const EpgGuide> guide = EpgGuide::merge({});
    std::shared_ptr<const EpgChannelIndex> index = std::make_shared<const EpgChannelIndex>();
    QSet<QDate> coveredDays;
    QString loadedKey;
    std::optional<qint64> loadedAt;
    std::shared_ptr<Flight> inFlight;
    // Raised by every load started and by every wipe: only the newest load may install.
    quint64 generation = 0;
    // Raised by every wipe: a load begun before it writes no file.
    quint64 wipes = 0;
    QList<std::shared_ptr<XmltvDownload::Control>> downloads;
    int pendingWrites = 0;
    std::shared_ptr<OneShot> writesIdle;
    std::optional<QString> supportDir;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // Emptied whole when it passes its bound, and on every install and correction.
    mutable ChannelMemoTable channelMemo;
    mutable QHash<QString, QList<EpgProgram>> listMemo;
    mutable QHash<QString, QList<EpgProgram>> adjustedPrograms;
    mutable QHash<ChannelKey, QString> adjustmentKeys;
    // The last now/next answers: the player and the grid ask for every visible channel again
    // and again while the same programme runs. Per guide channel (in merge order) its
    // unshifted answer, which every playlist channel showing it without a correction shares;
    // and the shifted answers of corrected channels, a slot each, given by its memo entry.
    // Their texts lie in the pool's blocks (see NowNextTextPool).
    mutable std::vector<KnownAnswer> guideAnswers;
    mutable std::vector<KnownAnswer> ownAnswers;
    mutable qsizetype ownAnswersUsed = 0;
    mutable NowNextTextPool nowNextTexts;

    using MemoEntry = ChannelMemoTable::Entry;

    // A channel's memo entry, made when missing; valid until the next call.
    MemoEntry &memoOf(const ChannelKey &key) const
    {
        const size_t hash = qHash(key, QHashSeed::globalSeed());
        if (MemoEntry *found = channelMemo.find(key, hash))
            return *found;
        if (channelMemo.size() >= kResolveMemoLimit)
            forgetChannels();
        return channelMemo.insert(key, hash);
    }

    void forgetChannels() const
    {
        channelMemo.clear();
        ownAnswersUsed = 0;
    }

    // The answer a channel's memo entry remembers; null for none.
    const KnownAnswer *rememberedAnswer(const MemoEntry &memo) const
    {
        if (memo.sharedAnswer >= 0)
            return &guideAnswers[size_t(memo.sharedAnswer)];
        if (memo.ownAnswer >= 0)
            return &ownAnswers[size_t(memo.ownAnswer)];
        return nullptr;
    }

    KnownAnswer &ownAnswerOf(MemoEntry &memo) const
    {
        if (memo.ownAnswer < 0) {
            if (ownAnswersUsed == qsizetype(ownAnswers.size()))
                ownAnswers.emplace_back();
            memo.ownAnswer = qint32(ownAnswersUsed++);
        }
        return ownAnswers[size_t(memo.ownAnswer)];
    }

    // The ordinal of the matched guide channel (-1 for none), remembered in `memo`.
    int matched(MemoEntry &memo, const QString &name, const std::optional<QString> &tvgId) const
    {
        if (memo.guideChannel == ChannelMemoTable::kUnresolved) {
            const EpgGuide &current = *guide;
            EpgGuide::Channel found;
            const std::optional<QString> id = index->resolve(
                [&current, &found](const QString &candidate) {
                    found = current.channel(candidate);
                    return found.store != nullptr;
                },
                name, tvgId);
            // The id resolved is the last one the check said yes to: `found` is its channel.
            memo.guideChannel = id ? found.ordinal : -1;
        }
        return memo.guideChannel;
    }

    static QCoro::Task<std::shared_ptr<const EpgGuide>> join(std::shared_ptr<Flight> flight);
    QCoro::Task<std::shared_ptr<const EpgGuide>> run(QStringList sources, bool forceRefresh,
                                                     std::shared_ptr<Flight> flight);

    void clearLookupMemos()
    {
        forgetChannels();
        listMemo.clear();
        adjustedPrograms.clear();
        adjustmentKeys.clear();
    }
};

EpgService::EpgService(Dependencies deps, QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    Q_ASSERT(deps.clock && deps.scheduler && deps.supportDir);
    d->deps = std::move(deps);
}

EpgService::~EpgService()
{
    for (const auto &control : std::as_const(d->downloads))
        control->cancel();
}

QString EpgService::sourceKey(const QStringList &urls) { return trimmedSources(urls).join(u'|'); }

QString EpgService::diskFileName(const QString &url, bool legacy)
{
    const QString hex = QString::number(StringHash::hash30(url), 16);
    return legacy ? u"epg_cache_"_s + hex + u".json"_s : u"epg_cache_v2_"_s + hex + u".json"_s;
}

std::shared_ptr<const EpgGuide> EpgService::guide() const { return d->guide; }
bool EpgService::hasData() const { return !d->guide->isEmpty(); }
QString EpgService::loadedKey() const { return d->loadedKey; }
QSet<QDate> EpgService::coveredDays() const { return d->coveredDays; }

QStringList EpgService::channelIds() const
{
    QStringList ids = d->guide->channelIds();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QCoro::Task<void> EpgService::loadMultiple(QStringList sources, bool force)
{
    co_await load(std::move(sources), force);
}

namespace {

// One source: its fresh disk copy, else its download, else its disk copy of any age, else
// what the failed download gave.
class SourceFetch {
public:
    struct Context {
        const Clock *clock;
        Scheduler *scheduler;
        QString supportDir;
        XmltvLimits limits;
        std::function<bool()> mayWrite; // no wipe since the load began
        std::function<void(std::shared_ptr<XmltvDownload::Control>)> track;
        std::function<void(std::shared_ptr<XmltvDownload::Control>)> untrack;
        std::function<void(DiskWrite)> write;
    };

    // The file to read, when there is one young enough. Kept out of the coroutine below:
    // GCC 12 mis-orders the destruction of locals that live across a co_return there.
    static std::optional<DiskRead> diskCopy(const Context &context, const QString &url, bool allowStale)
    {
        const QString path = QDir(context.supportDir).filePath(EpgService::diskFileName(url));
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            return std::nullopt;
        const qint64 nowMs = context.clock->epochMs();
        const qint64 ageMs = nowMs - info.lastModified().toMSecsSinceEpoch();
        if (!allowStale && ageMs > EpgService::kDiskFreshMs)
            return std::nullopt;
        return DiskRead{path, nowMs};
    }

    static QCoro::Task<EpgParseResult> readDisk(Context context, QString url, bool allowStale)
    {
        const std::optional<DiskRead> copy = diskCopy(context, url, allowStale);
        if (!copy)
            co_return EpgParseResult{};
        EpgParseResult result;
        try {
            result = co_await runInWorker(
                [](DiskRead read) {
                    EpgParseResult decoded = EpgDiskForm::decodeFile(read.path, read.nowMs);
                    // Here, so that the guide search's first query on the UI thread finds them made.
                    decoded.guide->prepareTitleSearch();
                    return decoded;
                },
                *copy);
        } catch (const std::exception &error) {
            logLine(u"EPG disk cache okunamadı: %1"_s.arg(QString::fromUtf8(error.what())));
            co_return EpgParseResult{};
        }
        if (!result.error.isEmpty())
            logLine(u"EPG disk JSON hatası: %1"_s.arg(result.error));
        result.complete = false;
        co_return result;
    }

    static QCoro::Task<Fetched> fetch(Context context, QString url, bool forceRefresh)
    {
        if (!forceRefresh) {
            EpgParseResult fresh = co_await readDisk(context, url, false);
            if (!fresh.guide->isEmpty())
                co_return Fetched{std::move(fresh)};
        }
        EpgParseResult downloaded = co_await download(context, url);
        if (downloaded.complete) {
            if (!downloaded.guide->isEmpty()) {
                if (context.mayWrite()) {
                    const QDir dir(context.supportDir);
                    context.write(DiskWrite{downloaded.guide, dir.filePath(EpgService::diskFileName(url)),
                                            dir.filePath(EpgService::diskFileName(url, true))});
                }
            } else {
                logLine(u"EPG: %1 pencereye giren program içermiyor (%2 kanal tanımı) — kaynak bayat olabilir."_s.arg(
                    url, QString::number(downloaded.guide->displayNames().size())));
            }
            // A whole document without programmes in the window does not fall back to the old
            // copy: the source has nothing now.
            co_return Fetched{std::move(downloaded)};
        }
        // A failed or cut transfer: the old copy of any age, whole, before a part of the new.
        EpgParseResult stale = co_await readDisk(context, url, true);
        if (!stale.guide->isEmpty())
            co_return Fetched{std::move(stale)};
        const bool partial = !downloaded.guide->isEmpty();
        co_return Fetched{std::move(downloaded), partial};
    }

private:
    static QCoro::Task<EpgParseResult> download(Context context, QString url)
    {
        auto control = std::make_shared<XmltvDownload::Control>();
        XmltvDownload::Request request;
        request.url = QUrl(url);
        request.nowMs = context.clock->epochMs();
        request.limits = context.limits;
        // The thread's own clock holds the same bounds in real time; the watchdog below holds
        // them on the program's scheduler, which tests drive by hand.
        request.inactivityTimeoutMs = EpgService::kStallMs;
        request.minRate = {EpgService::kMinProgressBytes, EpgService::kProgressWindowMs};
        request.control = control;

        auto watch = std::make_unique<QObject>();
        auto seen = std::make_shared<qint64>(0);
        auto stalled = std::make_shared<bool>(false);
        // A window without a byte is below the floor too, so this also ends a stalled transfer.
        context.scheduler->periodic(EpgService::kProgressWindowMs, watch.get(), [control, seen, stalled] {
            const qint64 now = control->bytesReceived();
            if (now - *seen < EpgService::kMinProgressBytes) {
                *stalled = true;
                control->cancel();
            }
            *seen = now;
        });
        context.track(control);
        EpgParseResult result = co_await XmltvDownload::fetch(std::move(request));
        context.untrack(control);
        if (*stalled)
            logLine(u"EPG Fetch Error (%1): zaman aşımı"_s.arg(url));
        if (control->isCancelled())
            result.complete = false;
        co_return result;
    }
};

} // namespace

namespace {

QCoro::Task<std::shared_ptr<const EpgGuide>> readyGuide(std::shared_ptr<const EpgGuide> guide) { co_return guide; }

} // namespace

// The checks that answer at once stay out of the coroutine: GCC 12 mis-orders the destruction
// of locals that live across an early co_return.
QCoro::Task<std::shared_ptr<const EpgGuide>> EpgService::load(QStringList urls, bool forceRefresh)
{
    const QStringList sources = trimmedSources(urls);
    if (sources.isEmpty())
        return readyGuide(EpgGuide::merge({}));
    const QString key = sources.join(u'|');
    const qint64 nowMs = d->deps.clock->epochMs();
    if (!forceRefresh && !d->guide->isEmpty() && d->loadedKey == key && d->loadedAt
        && nowMs - *d->loadedAt < kReuseMs)
        return readyGuide(d->guide);
    if (d->inFlight && d->inFlight->key == key)
        return Private::join(d->inFlight);
    auto flight = std::make_shared<Private::Flight>();
    flight->key = key;
    d->inFlight = flight;
    return d->run(sources, forceRefresh, flight);
}

QCoro::Task<std::shared_ptr<const EpgGuide>> EpgService::Private::join(std::shared_ptr<Flight> flight)
{
    co_await flight->done.wait();
    co_return flight->result;
}

QCoro::Task<std::shared_ptr<const EpgGuide>> EpgService::Private::run(QStringList sources, bool forceRefresh,
                                                                       std::shared_ptr<Flight> flight)
{
    Private *const d = this;
    const QString key = flight->key;
    // Callers that joined are released however this load ends, also when the service goes.
    struct Release {
        std::shared_ptr<Private::Flight> flight;
        ~Release() { flight->done.complete(); }
    } release{flight};
    const quint64 generation = ++d->generation;
    const quint64 wipes = d->wipes;
    const std::weak_ptr<int> alive = d->alive;

    if (!d->supportDir) {
        const QString dir = co_await d->deps.supportDir();
        if (alive.expired())
            co_return EpgGuide::merge({});
        d->supportDir = dir;
    }

    SourceFetch::Context context;
    context.clock = d->deps.clock;
    context.scheduler = d->deps.scheduler;
    context.supportDir = *d->supportDir;
    context.limits = d->deps.limits;
    Private *p = d;
    context.mayWrite = [alive, p, wipes] { return !alive.expired() && p->wipes == wipes; };
    context.track = [alive, p](std::shared_ptr<XmltvDownload::Control> control) {
        if (!alive.expired())
            p->downloads.append(std::move(control));
    };
    context.untrack = [alive, p](std::shared_ptr<XmltvDownload::Control> control) {
        if (!alive.expired())
            p->downloads.removeOne(control);
    };
    context.write = [alive, p](DiskWrite write) {
        if (alive.expired())
            return;
        if (p->pendingWrites++ == 0)
            p->writesIdle = std::make_shared<OneShot>();
        startDetached(
            [](std::weak_ptr<int> alive, Private *p, DiskWrite write) -> QCoro::Task<void> {
                const std::shared_ptr<OneShot> idle = p->writesIdle;
                try {
                    const std::optional<QString> error = co_await runInWorker(
                        [](DiskWrite w) -> std::optional<QString> {
                            if (std::optional<QString> failed = EpgDiskForm::writeFile(*w.guide, w.path))
                                return failed;
                            QFile::remove(w.legacyPath);
                            return std::nullopt;
                        },
                        write);
                    if (error)
                        logLine(u"EPG disk cache yazılamadı: %1"_s.arg(*error));
                } catch (const std::exception &error) {
                    logLine(u"EPG disk cache yazılamadı: %1"_s.arg(QString::fromUtf8(error.what())));
                }
                if (!alive.expired() && --p->pendingWrites == 0)
                    idle->complete();
            }(alive, p, std::move(write)),
            u"EPG disk cache yazılamadı: "_s);
    };

    // Two sources at a time, results in the order of the sources.
    std::vector<std::shared_ptr<const EpgGuideStore>> stores;
    bool partial = false;
    for (qsizetype first = 0; first < sources.size(); first += kSourcesAtOnce) {
        std::vector<QCoro::Task<Fetched>> batch;
        for (qsizetype i = first; i < std::min(sources.size(), first + kSourcesAtOnce); ++i)
            batch.push_back(SourceFetch::fetch(context, sources[i], forceRefresh));
        for (QCoro::Task<Fetched> &task : batch) {
            Fetched fetched = co_await std::move(task);
            stores.push_back(fetched.result.guide);
            partial = partial || fetched.partial;
        }
        if (alive.expired())
            co_return EpgGuide::merge({});
    }

    // Ids and named channels of all sources: the merged guide has at most these, so a guide
    // counted small here is small merged.
    qsizetype entries = 0;
    for (const std::shared_ptr<const EpgGuideStore> &store : stores)
        entries += store->channelCount() + store->displayNames().size();
    Installable prepared;
    const qint64 preparedAt = d->deps.clock->epochMs();
    if (entries <= kInlineIndexEntries) {
        prepared = prepareInstall(stores, preparedAt, false);
    } else {
        prepared = co_await runInWorker(
            [preparedAt](std::vector<std::shared_ptr<const EpgGuideStore>> sources) {
                return prepareInstall(sources, preparedAt, true);
            },
            stores);
        if (alive.expired())
            co_return EpgGuide::merge({});
    }
    const std::shared_ptr<const EpgGuide> merged = prepared.guide;
    std::shared_ptr<const EpgGuide> answer;
    if (merged->isEmpty()) {
        // Nothing came: whatever is installed stays, even a guide of other sources.
        answer = d->loadedKey == key ? d->guide : EpgGuide::merge({});
    } else {
        if (generation == d->generation) {
            // The guide, its index and its days change together, with no wait in between.
            d->clearLookupMemos();
            d->guide = merged;
            d->index = std::move(prepared.index);
            d->coveredDays = std::move(prepared.days);
            d->channelMemo = std::move(prepared.memo);
            d->guideAnswers = std::move(prepared.answers);
            d->ownAnswers = {};
            d->nowNextTexts = std::move(prepared.texts);
            d->loadedKey = key;
            // A guide made of a broken-off download is shown but not reused: the next call
            // tries again.
            d->loadedAt = partial ? std::nullopt : std::optional<qint64>(d->deps.clock->epochMs());
            answer = merged;
        } else {
            // A newer load or a wipe came meanwhile: this one's guide is already out of date.
            answer = d->loadedKey == key ? d->guide : EpgGuide::merge({});
        }
    }
    flight->result = answer;
    if (d->inFlight == flight)
        d->inFlight.reset();
    co_return answer;
}

QCoro::Task<void> EpgService::clearAllCaches()
{
    ++d->generation;
    ++d->wipes;
    for (const auto &control : std::as_const(d->downloads))
        control->cancel();
    d->guide = EpgGuide::merge({});
    d->index = std::make_shared<const EpgChannelIndex>();
    d->clearLookupMemos();
    d->channelMemo = {};
    d->guideAnswers = {};
    d->ownAnswers = {};
    d->nowNextTexts.reset();
    d->coveredDays.clear();
    d->loadedKey.clear();
    d->loadedAt.reset();
    d->inFlight.reset();

    const std::weak_ptr<int> alive = d->alive;
    // A file being written now would land after the deletion below.
    if (d->pendingWrites > 0) {
        const std::shared_ptr<OneShot> idle = d->writesIdle;
        co_await idle->wait();
        if (alive.expired())
            co_return;
    }
    QString dir;
    if (d->supportDir) {
        dir = *d->supportDir;
    } else {
        dir = co_await d->deps.supportDir();
        if (alive.expired())
            co_return;
        d->supportDir = dir;
    }
    const QDir folder(dir);
    if (!folder.exists()) {
        logLine(u"EPG: disk önbelleği silinemedi: %1 yok"_s.arg(dir));
        co_return;
    }
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(u"epg_"))
            continue;
        // A link is removed itself, never what it points at.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString EpgService::adjustmentKey(const QString &name, const std::optional<QString> &tvgId) const
{
    const ChannelKey memoKey = memoKeyOf(name, tvgId);
    auto found = d->adjustmentKeys.constFind(memoKey);
    if (found != d->adjustmentKeys.constEnd())
        return *found;
    const QByteArray text = Json::write(QCborArray{d->loadedKey, tvgId.value_or(QString()), name});
    const QString key = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    if (d->adjustmentKeys.size() >= kResolveMemoLimit)
        d->adjustmentKeys.clear();
    d->adjustmentKeys.insert(memoKey, key);
    return key;
}

EpgAdjustment EpgService::adjustment(const QString &name, const std::optional<QString> &tvgId) const
{
    const std::shared_ptr<Box> box = d->deps.settingsBox ? d->deps.settingsBox() : nullptr;
    if (!box || !box->isOpen())
        return {};
    const QCborValue stored = box->get(Storage::Settings::epgAdjustments.name);
    if (!stored.isMap())
        return {};
    const QCborMap corrections = stored.toMap();
    if (corrections.isEmpty()) // most users correct nothing: no key to work out
        return {};
    const QCborValue entry = corrections.value(adjustmentKey(name, tvgId));
    if (!entry.isMap())
        return {};
    const QCborMap map = entry.toMap();
    EpgAdjustment adjustment;
    const QCborValue channel = map.value(u"channel"_s);
    if (channel.isString())
        adjustment.channel = channel.toString();
    const QCborValue minutes = map.value(u"minutes"_s);
    if (minutes.isInteger() && std::abs(minutes.toInteger()) <= EpgAdjustment::kMaxShiftMinutes)
        adjustment.minutes = int(minutes.toInteger());
    return adjustment;
}

QCoro::Task<void> EpgService::setAdjustment(QString name, std::optional<QString> tvgId, std::optional<QString> channel,
                                            int minutes)
{
    if (std::abs(minutes) > EpgAdjustment::kMaxShiftMinutes || (channel && !d->guide->contains(*channel)))
        throw ArgumentError(u"Invalid EPG adjustment"_s);
    const std::shared_ptr<Box> box = d->deps.settingsBox ? d->deps.settingsBox() : nullptr;
    if (!box || !box->isOpen())
        throw StateError(u"Settings are not open"_s);
    const QCborValue stored = box->get(Storage::Settings::epgAdjustments.name);
    QCborMap map = stored.isMap() ? stored.toMap() : QCborMap();
    const QString key = adjustmentKey(name, tvgId);
    if (channel || minutes != 0) {
        QCborMap entry;
        entry.insert(u"channel"_s, channel ? QCborValue(*channel) : QCborValue(nullptr));
        entry.insert(u"minutes"_s, minutes);
        map.insert(key, entry);
    } else {
        map.remove(key);
    }
    const std::weak_ptr<int> alive = d->alive;
    co_await box->put(Storage::Settings::epgAdjustments.name, map);
    if (alive.expired())
        co_return;
    d->forgetChannels();
    d->adjustedPrograms.clear();
}

std::optional<QString> EpgService::resolveChannelId(const QString &name, const std::optional<QString> &tvgId) const
{
    if (d->guide->isEmpty())
        return std::nullopt;
    const EpgAdjustment correction = adjustment(name, tvgId);
    if (correction.channel) {
        if (d->guide->contains(*correction.channel))
            return correction.channel;
        return std::nullopt;
    }
    const int channel = d->matched(d->memoOf(memoKeyOf(name, tvgId)), name, tvgId);
    if (channel < 0)
        return std::nullopt;
    return d->guide->channelIds()[channel];
}

QList<EpgProgram> EpgService::programsForChannel(const QString &name, const std::optional<QString> &tvgId) const
{
    const std::optional<QString> id = resolveChannelId(name, tvgId);
    if (!id)
        return {};
    auto listed = d->listMemo.constFind(*id);
    if (listed == d->listMemo.constEnd()) {
        if (d->listMemo.size() >= kListMemoLimit)
            d->listMemo.clear();
        listed = d->listMemo.insert(*id, d->guide->programmes(*id));
    }
    const QList<EpgProgram> base = *listed;
    const int minutes = adjustment(name, tvgId).minutes;
    if (minutes == 0)
        return base;
    const QString shiftKey = *id + u'/' + QString::number(minutes);
    auto shifted = d->adjustedPrograms.constFind(shiftKey);
    if (shifted != d->adjustedPrograms.constEnd())
        return *shifted;
    const qint64 shiftMs = qint64(minutes) * 60'000;
    QList<EpgProgram> moved = base;
    for (EpgProgram &programme : moved) {
        programme.startMs += shiftMs;
        programme.endMs += shiftMs;
    }
    if (d->adjustedPrograms.size() >= kListMemoLimit)
        d->adjustedPrograms.clear();
    d->adjustedPrograms.insert(shiftKey, moved);
    return moved;
}

QList<EpgTitleSearch::Hit>
EpgService::searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels, const QString &query,
                         int cap) const
{
    QList<EpgTitleSearch::Channel> targets;
    targets.reserve(channels.size());
    for (const auto &[name, tvgId] : channels) {
        EpgTitleSearch::Channel target;
        if (const std::optional<QString> id = resolveChannelId(name, tvgId)) {
            const EpgGuide::Channel where = d->guide->channel(*id);
            target.store = where.store;
            target.index = where.index;
            if (target.store)
                target.shiftMs = qint64(adjustment(name, tvgId).minutes) * 60'000;
        }
        targets.append(target);
    }
    return EpgTitleSearch::find(targets, EpgTitleSearch::needleOf(query), cap);
}

NowNext::Pair EpgService::nowNext(const QString &name, const std::optional<QString> &tvgId, qint64 nowMs) const
{
    // A remembered answer holds while its programme runs; installs and corrections forget it.
    if (d->guide->isEmpty())
        return {};
    Private::MemoEntry &memo = d->memoOf(memoKeyOf(name, tvgId));
    if (const KnownAnswer *known = d->rememberedAnswer(memo); known && known->holdsAt(nowMs))
        return known->pair;
    // As resolveChannelId, with the memo entry already found. Nothing below inserts into the
    // memo, so the entry stays where it is.
    const EpgAdjustment correction = adjustment(name, tvgId);
    const int channel = correction.channel ? d->guide->channel(*correction.channel).ordinal
                                           : d->matched(memo, name, tvgId);
    if (channel < 0)
        return {};
    const qint64 shiftMs = qint64(correction.minutes) * 60'000;
    // The guide channel's own answer, on the stored times, shared by every playlist channel
    // that shows it.
    KnownAnswer &shared = d->guideAnswers[size_t(channel)];
    if (!shared.holdsAt(nowMs - shiftMs))
        shared = workOut(d->guide->channelAt(channel), nowMs - shiftMs, d->nowNextTexts);
    if (shiftMs == 0) {
        memo.sharedAnswer = channel;
        return shared.pair;
    }
    memo.sharedAnswer = -1;
    KnownAnswer &own = d->ownAnswerOf(memo);
    own = shiftedBy(shared, shiftMs);
    return own.pair;
}
