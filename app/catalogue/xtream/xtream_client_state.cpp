/*
 * Holds what the Xtream clients share: one cache box for title answers, the title fetches under
 * way and the map of archive days per stream. The box opening and the archive load follow one
 * pattern: the first caller sets a flag and creates a signal before it suspends, and callers
 * arriving meanwhile wait on that signal and then read the result. The archive must be loaded
 * before it is changed, so captureArchiveInfo awaits the load, edits the map in memory and stores
 * it whole. The flags and maps have no lock, so calls must not run on several threads at once.
 */
#include "catalogue/xtream/xtream_client_state.h"

#include "platform/async/one_shot.h"
#include "platform/async/single_flight.h"
#include "platform/json.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>

using namespace Qt::StringLiterals;

namespace {

const QString kArchiveKey = u"map"_s;
// Earlier versions kept the archive map in the settings box under the box's own name.
const QString kLegacyArchiveSetting = Storage::Boxes::xtreamTvArchive.name;

// Merges a stored map into `map`, replacing the days of ids already there. With two sources, the
// one absorbed last therefore wins. A value that is no map adds nothing.
void absorb(QHash<QString, int> &map, const QCborValue &stored)
{
    if (!stored.isMap())
        return;
    const QCborMap m = stored.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        const std::optional<QString> key = Json::textOf(it.key());
        const std::optional<qint64> days = Json::lenientInt(it.value());
        // Zero and negative days are dropped, as absence from the map already means no archive.
        // The cap is applied before the value is narrowed to int: 5000 becomes 3650, and a huge
        // stored number cannot overflow.
        if (key && days && *days > 0)
            map.insert(*key, int(std::min<qint64>(*days, 3650)));
    }
}

// Writes text keys with integer values, the form absorb() reads back.
QCborMap toStored(const QHash<QString, int> &map)
{
    QCborMap m;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

} // namespace

struct XtreamClientState::Private {
    Dependencies deps;
    // The per-title cache: one opening for everybody.
    std::shared_ptr<Box> infoBox;
    bool infoOpening = false;
    // Once set it stays set, so a failed opening is not tried again.
    bool infoFailed = false;
    // Completed when the opening has ended, whether it succeeded or failed.
    std::unique_ptr<OneShot> infoOpened;
    // Title answers being fetched, by cache key.
    QHash<QString, std::shared_ptr<SingleFlight<QCborMap>>> answers;
    // The archive map: absent until the first load has finished.
    std::optional<QHash<QString, int>> archive;
    bool archiveLoading = false;
    std::unique_ptr<OneShot> archiveLoaded;
};

XtreamClientState::XtreamClientState(Dependencies dependencies) : d(std::make_unique<Private>())
{
    d->deps = std::move(dependencies);
}

XtreamClientState::~XtreamClientState() = default;

HttpClient &XtreamClientState::http() const { return *d->deps.http; }
const Clock &XtreamClientState::clock() const { return *d->deps.clock; }

QCoro::Task<std::shared_ptr<Box>> XtreamClientState::infoBox()
{
    if (d->infoBox || d->infoFailed)
        co_return std::shared_ptr<Box>(d->infoBox); // a copy: QCoro moves from a returned lvalue
    if (d->infoOpening) {
        co_await d->infoOpened->wait();
        co_return std::shared_ptr<Box>(d->infoBox); // a copy: QCoro moves from a returned lvalue
    }
    // Flag and signal are both set before the first suspension; otherwise a second caller could
    // start another opening or find no signal to wait on.
    d->infoOpening = true;
    d->infoOpened = std::make_unique<OneShot>();
    try {
        // A missing opener takes the same path as a failed one: it is logged, and callers get
        // null.
        if (!d->deps.openInfoBox)
            throw std::runtime_error("no cache");
        d->infoBox = co_await d->deps.openInfoBox();
    } catch (const std::exception &e) {
        d->infoFailed = true;
        logLine(u"XtreamCodes: bilgi önbelleği açılamadı: "_s + QString::fromUtf8(e.what()));
    }
    // The box or the failure is already recorded here, because waiters read `infoBox` as soon as
    // the signal resumes them.
    d->infoOpening = false;
    d->infoOpened->complete();
    co_return std::shared_ptr<Box>(d->infoBox); // a copy: QCoro moves from a returned lvalue
}

// Joins the fetch running for `key` or starts a new one; a caller that joins has its own `fetch`
// dropped. The local pointer keeps the flight alive after another waiter erases the entry. The
// entry is erased only if it still holds this flight, since a later caller may already have put a
// new one under the key.
QCoro::Task<QCborMap> XtreamClientState::sharedAnswer(QString key, std::function<QCoro::Task<QCborMap>()> fetch)
{
    std::shared_ptr<SingleFlight<QCborMap>> flight = d->answers.value(key);
    if (!flight || !flight->isRunning()) {
        flight = std::make_shared<SingleFlight<QCborMap>>(std::move(fetch));
        d->answers.insert(key, flight);
    }
    QCborMap answer;
    std::exception_ptr failure;
    try {
        answer = co_await flight->run();
    } catch (...) {
        // The error is held back so that the entry is removed after a failure too, then raised
        // again for this waiter.
        failure = std::current_exception();
    }
    // The first waiter to resume lets the finished fetch go; a later ask fetches (or reads
    // the kept answer) again.
    if (const auto found = d->answers.constFind(key); found != d->answers.constEnd() && *found == flight)
        d->answers.erase(found);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

QCoro::Task<void> XtreamClientState::ensureArchiveLoaded()
{
    // A loaded but empty map counts as loaded, so this tests the optional and not the map's size.
    if (d->archive)
        co_return;
    if (d->archiveLoading) {
        co_await d->archiveLoaded->wait();
        co_return;
    }
    d->archiveLoading = true;
    d->archiveLoaded = std::make_unique<OneShot>();
    // loadArchive() swallows the errors of its reads and writes, so the signal below is still
    // completed after a failure and waiters do not hang.
    co_await loadArchive();
    d->archiveLoading = false;
    d->archiveLoaded->complete();
}

QCoro::Task<void> XtreamClientState::loadArchive()
{
    QHash<QString, int> map;
    std::shared_ptr<Box> box;
    try {
        if (d->deps.openArchiveBox) {
            box = co_await d->deps.openArchiveBox();
            const QCborValue stored = co_await box->read(kArchiveKey);
            absorb(map, stored);
        }
    } catch (...) {
        // What could be read stays; the next change writes the whole map again.
    }
    try {
        std::shared_ptr<Box> settings = d->deps.settingsBox ? d->deps.settingsBox() : nullptr;
        const QCborValue legacy = settings ? settings->get(kLegacyArchiveSetting) : QCborValue();
        if (legacy.isMap()) {
            absorb(map, legacy);
            if (box) {
                const QCborMap merged = toStored(map);
                co_await box->put(kArchiveKey, merged);
            }
            // Deleted only after the merged map was written: if that put throws, this is skipped
            // and the old value is there for the next start.
            co_await settings->deleteKey(kLegacyArchiveSetting);
        }
    } catch (...) {
    }
    // Outside both try blocks, so the map exists even when nothing could be read;
    // captureArchiveInfo dereferences it without a check.
    d->archive = std::move(map);
}

QCoro::Task<void> XtreamClientState::persistArchive()
{
    try {
        if (!d->deps.openArchiveBox)
            co_return;
        std::shared_ptr<Box> box = co_await d->deps.openArchiveBox();
        // Taken after the box is open, so changes made to the map during that wait are stored too.
        const QCborMap stored = toStored(d->archive.value_or(QHash<QString, int>()));
        co_await box->put(kArchiveKey, stored);
    } catch (...) {
    }
}

int XtreamClientState::archiveDaysFor(const QString &streamId) const
{
    if (streamId.isEmpty() || !d->archive)
        return 0;
    return d->archive->value(streamId, 0);
}

// Streams that `entries` does not name keep their days. With A=3 and B=5 in the map, the entries
// A=3, B=0 and C=7 leave A=3 and C=7 and cause one write.
QCoro::Task<void> XtreamClientState::captureArchiveInfo(std::vector<XtreamArchiveEntry> entries)
{
    if (entries.empty())
        co_return;
    co_await ensureArchiveLoaded();
    QHash<QString, int> &map = *d->archive;
    bool changed = false;
    for (const XtreamArchiveEntry &entry : entries) {
        if (entry.streamId.isEmpty())
            continue;
        if (entry.days <= 0) {
            // remove() stands on the left so that it still runs when `changed` is already true.
            changed = map.remove(entry.streamId) > 0 || changed;
            continue;
        }
        const auto found = map.constFind(entry.streamId);
        // Equal days are no change, so fetching the same list again writes nothing.
        if (found != map.constEnd() && *found == entry.days)
            continue;
        map.insert(entry.streamId, entry.days);
        changed = true;
    }
    if (changed)
        co_await persistArchive();
}

QCoro::Task<void> XtreamClientState::captureArchiveInfo(QCborArray liveList)
{
    std::vector<XtreamArchiveEntry> entries;
    entries.reserve(size_t(liveList.size()));
    for (const QCborValue &element : liveList) {
        if (!element.isMap())
            continue;
        if (std::optional<XtreamArchiveEntry> entry = XtreamCatalog::archiveEntryOf(element.toMap()))
            entries.push_back(std::move(*entry));
    }
    co_await captureArchiveInfo(std::move(entries));
}
