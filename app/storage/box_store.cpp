#include "storage/box_store.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "storage/box_file.h"
#include "storage/box_record.h"
#include "storage/storage_schema.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <coroutine>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kBoxFileSuffix = ".box";
// SQLite's companions of a box file; a stale log left beside a new file would be replayed
// into it, so they go with the file.
constexpr const char *kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

enum class OpKind { Open, Put, Delete, Clear, Flush, Read, Close };

// One request to the writer thread; `seq` numbers requests of a box in call order.
struct Op {
    OpKind kind = OpKind::Flush;
    quint64 seq = 0;
    BoxEntries entries; // Put
    QStringList keys;   // Delete, Read
};

// Keys in box order with their values. Values read from the file stay CBOR bytes until
// first asked for, so opening a large box costs no decoding. A deletion leaves a hole in
// the order that is squeezed out once holes outnumber keys, so deleting stays cheap.
//
// The table of keys is split by hash into parts that grow on their own: a box of some
// 20,000 entries then never moves them all at once when it grows (a table regrown whole at
// 16,384 entries holds the UI thread for tens of milliseconds). The order lives in pieces for
// the same reason, and each place keeps a serial number that only rises, so a walk over the
// keys can stop and go on from where it was, whatever was put or deleted meanwhile.
class EntryTable {
public:
    qsizetype size() const { return m_size; }
    bool contains(const QString &key) const { return partOf(key).contains(key); }
    void reserve(qsizetype count)
    {
        for (Part &part : m_parts)
            part.reserve(count / kParts + count / (4 * kParts) + 1);
    }

    // Null when the key is absent; an undefined value when its stored bytes are damaged.
    const QCborValue *find(const QString &key) const
    {
        const Part &part = partOf(key);
        auto it = part.constFind(key);
        if (it == part.cend())
            return nullptr;
        decode(key, *it);
        return &it->value;
    }

    void put(const QString &key, const QCborValue &value)
    {
        Part &part = partOf(key);
        auto it = part.find(key);
        if (it != part.end()) {
            it->value = value;
            it->cborSize = 0;
            return;
        }
        part.insert(key, Slot{qsizetype(m_order.size()), value, {}});
        m_order.push_back(Place{key, m_nextSerial++ | kLive});
        ++m_size;
    }

    // While loading: the stored CBOR bytes go into one arena, not one allocation per entry.
    void append(QString &&key, QByteArrayView cbor)
    {
        const qsizetype offset = m_arena.size();
        m_arena.append(cbor);
        Part &part = partOf(key);
        auto it = part.find(key);
        if (it != part.end()) {
            it->cborOffset = offset;
            it->cborSize = cbor.size();
            return;
        }
        part.insert(key, Slot{qsizetype(m_order.size()), QCborValue(), offset, cbor.size()});
        m_order.push_back(Place{std::move(key), m_nextSerial++ | kLive});
        ++m_size;
    }

    bool remove(const QString &key)
    {
        Part &part = partOf(key);
        auto it = part.find(key);
        if (it == part.end())
            return false;
        Place &place = m_order[size_t(it->position)];
        place.serial &= ~kLive;
        place.key = QString();
        part.erase(it);
        --m_size;
        if (++m_holes > 64 && m_holes > m_size)
            compact();
        return true;
    }

    void clear()
    {
        for (Part &part : m_parts)
            part.clear();
        m_order.clear();
        m_arena.clear();
        m_holes = 0;
        m_size = 0;
    }

    QStringList keys() const
    {
        QStringList list;
        list.reserve(size());
        for (const Place &place : m_order)
            if (place.serial & kLive)
                list.append(place.key);
        return list;
    }

    // Up to `count` keys in box order from where `walk` stopped, and `walk` moved past them.
    QStringList nextKeys(Box::KeyWalk &walk, qsizetype count) const
    {
        QStringList list;
        auto it = std::lower_bound(m_order.begin(), m_order.end(), walk.next,
                                   [](const Place &place, quint64 serial) { return (place.serial & ~kLive) < serial; });
        for (; it != m_order.end() && list.size() < count; ++it) {
            walk.next = (it->serial & ~kLive) + 1;
            if (it->serial & kLive)
                list.append(it->key);
        }
        return list;
    }

    BoxEntries entries() const
    {
        BoxEntries list;
        list.reserve(size());
        for (const Place &place : m_order)
            if (place.serial & kLive)
                list.append({place.key, *find(place.key)});
        return list;
    }

private:
    static constexpr int kPartBits = 6;
    static constexpr int kParts = 1 << kPartBits;
    static constexpr quint64 kLive = quint64(1) << 63;

    struct Slot {
        qsizetype position = 0;
        mutable QCborValue value;
        qsizetype cborOffset = 0; // not yet decoded: where its bytes lie in the arena
        mutable qsizetype cborSize = 0;
    };
    struct Place {
        QString key;
        quint64 serial = 0; // rising in box order; kLive unless the key was deleted
    };
    using Part = QHash<QString, Slot>;

    // The hash's top bits pick the part; each part's own buckets go by its low bits.
    Part &partOf(const QString &key) { return m_parts[partIndex(key)]; }
    const Part &partOf(const QString &key) const { return m_parts[partIndex(key)]; }
    static size_t partIndex(const QString &key)
    {
        return size_t(quint64(qHash(key, size_t(QHashSeed::globalSeed()))) >> (64 - kPartBits));
    }

    void decode(const QString &key, const Slot &slot) const
    {
        if (slot.cborSize == 0)
            return;
        std::optional<QCborValue> value =
            BoxRecord::decodeValue(QByteArrayView(m_arena).sliced(slot.cborOffset, slot.cborSize));
        slot.cborSize = 0;
        slot.value = value.value_or(QCborValue());
        if (!value) {
            logLine(u"Box: the stored value of "_s + key + u" is damaged"_s);
        }
    }

    void compact()
    {
        std::deque<Place> order;
        for (Place &place : m_order) {
            if (!(place.serial & kLive))
                continue;
            partOf(place.key)[place.key].position = qsizetype(order.size());
            order.push_back(std::move(place));
        }
        m_order = std::move(order);
        m_holes = 0;
    }

    std::array<Part, kParts> m_parts;
    std::deque<Place> m_order;
    QByteArray m_arena;
    qsizetype m_size = 0;
    qsizetype m_holes = 0;
    quint64 m_nextSerial = 0;
};

// What the writer thread reports after one batch of requests.
struct Result {
    quint64 last = 0; // every request up to this one is done
    QString error;    // the batch failed (nothing of it was written)
    std::vector<std::pair<quint64, std::optional<QCborValue>>> reads;
    std::vector<std::pair<quint64, QString>> readErrors; // reads that failed on their own
    std::optional<EntryTable> loaded;
    bool closed = false;
};

// A caller waiting for its request; lives in the waiting coroutine's frame.
struct Waiter {
    quint64 seq = 0;
    OpKind kind = OpKind::Flush;
    std::coroutine_handle<> handle;
    QString error;
    std::optional<QCborValue> value;
};
} // namespace

struct Box::Private : std::enable_shared_from_this<Box::Private> {
    enum class State { Opening, Open, Closing, Closed };

    QString name;
    QString path;
    std::optional<BoxCipher> cipher;
    bool lazy = false;
    bool cache = false;
    std::weak_ptr<BoxStore::Private> store;

    // Owner thread side.
    State state = State::Opening;
    EntryTable table;
    quint64 nextSeq = 1;
    quint64 closeSeq = 0;
    QString errorSinceFlush;
    std::deque<Waiter *> waiters;
    QObject receiver; // queued reports from the writer arrive through it

    // Shared with the writer thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Op> queue;
    std::deque<Result> results;
    std::thread writer;

    bool writable() const { return state == State::Opening || state == State::Open; }

    quint64 enqueue(Op op)
    {
        op.seq = nextSeq++;
        const quint64 seq = op.seq;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(op));
        }
        wake.notify_one();
        return seq;
    }

    void addWaiter(Waiter *waiter)
    {
        if (waiters.empty() || waiters.back()->seq <= waiter->seq) {
            waiters.push_back(waiter);
            return;
        }
        auto at = std::upper_bound(waiters.begin(), waiters.end(), waiter->seq,
                                   [](quint64 seq, const Waiter *w) { return seq < w->seq; });
        waiters.insert(at, waiter);
    }

    void start()
    {
        Op open;
        open.kind = OpKind::Open;
        enqueue(std::move(open));
        writer = std::thread([this] { run(); });
    }

    // Stops the writer after the queued requests, without waiting for their reports.
    void stopWriter()
    {
        if (!writer.joinable())
            return;
        if (writable()) {
            state = State::Closing;
            Op close;
            close.kind = OpKind::Close;
            closeSeq = enqueue(std::move(close));
        }
        writer.join();
    }

    void run();
    void post(Result result);
    void drain();
    void closed();
};

namespace {
struct WaiterAwaitable {
    Box::Private *d;
    Waiter *waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiter->handle = handle;
        d->addWaiter(waiter);
    }
    void await_resume() const noexcept {}
};

// Suspends at once (the request was just queued), so waiters register in request order.
// After the suspension it never touches the box: the box may be gone by then.
QCoro::Task<void> awaitRequest(Box::Private *d, quint64 seq, OpKind kind)
{
    Waiter waiter;
    waiter.seq = seq;
    waiter.kind = kind;
    co_await WaiterAwaitable{d, &waiter};
    if (!waiter.error.isEmpty())
        throw BoxError(waiter.error);
}

QCoro::Task<QCborValue> awaitRead(Box::Private *d, quint64 seq, QCborValue defaultValue)
{
    Waiter waiter;
    waiter.seq = seq;
    waiter.kind = OpKind::Read;
    co_await WaiterAwaitable{d, &waiter};
    if (!waiter.error.isEmpty())
        throw BoxError(waiter.error);
    co_return waiter.value ? std::move(*waiter.value) : std::move(defaultValue);
}

QCoro::Task<void> failWith(QString message)
{
    throw BoxError(message);
    co_return;
}

QCoro::Task<void> done() { co_return; }

QCoro::Task<QCborValue> valueNow(QCborValue value) { co_return value; }

QString closedMessage(const QString &name) { return u"Box "_s + name + u" is closed"_s; }
} // namespace

struct BoxStore::Private {
    QString home;
    QHash<QString, std::shared_ptr<Box>> open; // open and opening boxes
    QHash<QString, std::shared_ptr<Box>> closing;

    QString folderFor(const QString &folder) const { return folder.isEmpty() ? home : folder; }
};

void Box::Private::run()
{
    std::unique_ptr<BoxFile> file;
    for (;;) {
        std::deque<Op> ops;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty(); });
            ops.swap(queue);
        }
        Result result;
        result.last = ops.back().seq;
        bool stop = false;
        bool flushing = false;
        try {
            bool inTransaction = false;
            auto transaction = [&] {
                if (!inTransaction) {
                    file->begin();
                    inTransaction = true;
                }
            };
            for (Op &op : ops) {
                switch (op.kind) {
                case OpKind::Open: {
                    file = std::make_unique<BoxFile>(path, cipher, cache);
                    EntryTable table;
                    table.reserve(file->sizeHint());
                    file->load(lazy, [&table](QString &&key, QByteArrayView cbor) { table.append(std::move(key), cbor); });
                    result.loaded = std::move(table);
                    break;
                }
                case OpKind::Put:
                    transaction();
                    for (const auto &[key, value] : op.entries)
                        file->put(key, value);
                    break;
                case OpKind::Delete:
                    transaction();
                    for (const QString &key : std::as_const(op.keys))
                        file->remove(key);
                    break;
                case OpKind::Clear:
                    transaction();
                    file->clear();
                    break;
                case OpKind::Read:
                    // A damaged record fails its own read, never the writes in the same batch.
                    try {
                        result.reads.emplace_back(op.seq, file->read(op.keys.constFirst()));
                    } catch (const std::exception &e) {
                        result.readErrors.emplace_back(op.seq, QString::fromUtf8(e.what()));
                    }
                    break;
                case OpKind::Flush:
                    flushing = true;
                    break;
                case OpKind::Close:
                    stop = true;
                    break;
                }
            }
            if (inTransaction)
                file->commit();
            if (flushing)
                file->sync();
        } catch (const std::exception &e) {
            if (file)
                file->rollback();
            else
                stop = true; // the file never opened
            result.error = QString::fromUtf8(e.what());
        }
        if (stop) {
            file.reset();
            result.closed = true;
        }
        post(std::move(result));
        if (stop)
            return;
    }
}

void Box::Private::post(Result result)
{
    {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    }
    QMetaObject::invokeMethod(
        &receiver,
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drain();
        },
        Qt::QueuedConnection);
}

void Box::Private::drain()
{
    std::deque<Result> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(results);
    }
    std::vector<Waiter *> ready;
    for (Result &result : taken) {
        if (result.loaded) {
            table = std::move(*result.loaded);
            if (state == State::Opening)
                state = State::Open;
        }
        if (!result.error.isEmpty() && errorSinceFlush.isEmpty())
            errorSinceFlush = result.error;
        bool flushReported = false;
        while (!waiters.empty() && waiters.front()->seq <= result.last) {
            Waiter *waiter = waiters.front();
            waiters.pop_front();
            if (waiter->kind == OpKind::Flush || waiter->kind == OpKind::Close) {
                waiter->error = errorSinceFlush;
                flushReported = true;
            } else {
                waiter->error = result.error;
            }
            if (waiter->kind == OpKind::Read) {
                for (auto &[seq, value] : result.reads)
                    if (seq == waiter->seq)
                        waiter->value = value;
                for (const auto &[seq, error] : result.readErrors)
                    if (seq == waiter->seq && waiter->error.isEmpty())
                        waiter->error = error;
            }
            ready.push_back(waiter);
        }
        if (flushReported)
            errorSinceFlush.clear();
        if (result.closed)
            closed();
    }
    // Resumed callers may write, close or drop this box: nothing here is touched after this.
    for (Waiter *waiter : ready)
        waiter->handle.resume();
}

void Box::Private::closed()
{
    state = State::Closed;
    table.clear();
    if (writer.joinable())
        writer.join();
    if (auto s = store.lock()) {
        auto it = s->closing.find(name);
        if (it != s->closing.end() && it.value()->d.get() == this)
            s->closing.erase(it);
    }
}

Box::Box(std::shared_ptr<Private> d) : d(std::move(d)) {}

Box::~Box() { d->stopWriter(); }

const QString &Box::name() const { return d->name; }
const QString &Box::path() const { return d->path; }
bool Box::isLazy() const { return d->lazy; }
bool Box::isCache() const { return d->cache; }
bool Box::isEncrypted() const { return d->cipher.has_value(); }
bool Box::isOpen() const { return d->writable(); }
qsizetype Box::size() const { return d->table.size(); }
bool Box::contains(const QString &key) const { return d->table.contains(key); }
QStringList Box::keys() const { return d->table.keys(); }
QStringList Box::nextKeys(KeyWalk &walk, qsizetype count) const { return d->table.nextKeys(walk, count); }
BoxEntries Box::entries() const { return d->table.entries(); }

QCborValue Box::get(const QString &key, const QCborValue &defaultValue) const
{
    if (d->lazy)
        return defaultValue;
    const QCborValue *value = d->table.find(key);
    return value && !value->isUndefined() ? *value : defaultValue;
}

QCoro::Task<QCborValue> Box::read(const QString &key, const QCborValue &defaultValue)
{
    // A box being closed has its close queued last: a read queued behind it would never be
    // served, so from close() on a lazy box finds nothing, as after the close.
    if (!d->lazy || !d->writable() || !d->table.contains(key))
        return valueNow(get(key, defaultValue));
    Op op;
    op.kind = OpKind::Read;
    op.keys.append(key);
    return awaitRead(d.get(), d->enqueue(std::move(op)), defaultValue);
}

QCoro::Task<void> Box::put(const QString &key, const QCborValue &value)
{
    BoxEntries entries;
    entries.append({key, value});
    return putAll(entries);
}

QCoro::Task<void> Box::putAll(const BoxEntries &entries)
{
    if (!d->writable())
        return failWith(closedMessage(d->name));
    for (const auto &[key, value] : entries)
        d->table.put(key, d->lazy ? QCborValue() : value);
    Op op;
    op.kind = OpKind::Put;
    op.entries = entries;
    // The waiter registers before any slot runs, so a write made from a slot queues behind it.
    auto task = awaitRequest(d.get(), d->enqueue(std::move(op)), OpKind::Put);
    for (const auto &[key, value] : entries)
        emit entryChanged(key, value, false);
    return task;
}

QCoro::Task<void> Box::deleteKey(const QString &key) { return deleteAll(QStringList{key}); }

QCoro::Task<void> Box::deleteAll(const QStringList &keys)
{
    if (!d->writable())
        return failWith(closedMessage(d->name));
    QStringList removed;
    for (const QString &key : keys)
        if (d->table.remove(key))
            removed.append(key);
    Op op;
    op.kind = OpKind::Delete;
    op.keys = removed;
    auto task = awaitRequest(d.get(), d->enqueue(std::move(op)), OpKind::Delete);
    for (const QString &key : std::as_const(removed))
        emit entryChanged(key, QCborValue(), true);
    return task;
}

QCoro::Task<void> Box::clear()
{
    if (!d->writable())
        return failWith(closedMessage(d->name));
    const QStringList removed = d->table.keys();
    d->table.clear();
    Op op;
    op.kind = OpKind::Clear;
    auto task = awaitRequest(d.get(), d->enqueue(std::move(op)), OpKind::Clear);
    for (const QString &key : removed)
        emit entryChanged(key, QCborValue(), true);
    return task;
}

QCoro::Task<void> Box::flush()
{
    if (d->state == Private::State::Closed)
        return done();
    if (d->state == Private::State::Closing)
        return awaitRequest(d.get(), d->closeSeq, OpKind::Close);
    Op op;
    op.kind = OpKind::Flush;
    return awaitRequest(d.get(), d->enqueue(std::move(op)), OpKind::Flush);
}

QCoro::Task<void> Box::close()
{
    if (d->state == Private::State::Closed)
        return done();
    if (d->state == Private::State::Closing)
        return awaitRequest(d.get(), d->closeSeq, OpKind::Close);
    d->state = Private::State::Closing;
    Op op;
    op.kind = OpKind::Close;
    d->closeSeq = d->enqueue(std::move(op));
    if (auto s = d->store.lock()) {
        auto it = s->open.find(d->name);
        if (it != s->open.end() && it.value().get() == this) {
            s->closing.insert(d->name, it.value());
            s->open.erase(it);
        }
    }
    return awaitRequest(d.get(), d->closeSeq, OpKind::Close);
}

QMetaObject::Connection Box::watchKey(const QString &key, const QObject *context,
                                      std::function<void(const QCborValue &, bool)> callback)
{
    return connect(this, &Box::entryChanged, context,
                   [key, callback = std::move(callback)](const QString &changed, const QCborValue &value, bool deleted) {
                       if (changed == key)
                           callback(value, deleted);
                   });
}

QCoro::Task<std::shared_ptr<Box>> BoxStore::openIn(std::shared_ptr<Private> store, QString name, BoxOptions options)
{
    if (!isValidName(name))
        throw BoxError(u"Invalid box name: "_s + name);
    for (;;) {
        if (auto box = store->open.value(name)) {
            if (box->d->state == Box::Private::State::Opening)
                co_await awaitRequest(box->d.get(), 1, OpKind::Open);
            co_return box;
        }
        auto closing = store->closing.value(name);
        if (!closing)
            break;
        try {
            co_await closing->close();
        } catch (const std::exception &) {
            // Its writer reported the failure to its own callers; the file is closed either way.
        }
    }
    const QString folder = store->folderFor(options.folder);
    if (folder.isEmpty())
        throw BoxError(u"Box "_s + name + u" has no folder"_s);
    auto d = std::make_shared<Box::Private>();
    d->name = name;
    d->path = QDir(folder).filePath(name + QLatin1String(kBoxFileSuffix));
    d->cipher = options.cipher;
    d->lazy = options.lazy;
    const Storage::BoxSpec *spec = Storage::findBox(name);
    d->cache = options.cache || (spec && spec->cache);
    d->store = store;
    std::shared_ptr<Box> box(new Box(d));
    store->open.insert(name, box);
    d->start();
    try {
        co_await awaitRequest(d.get(), 1, OpKind::Open);
    } catch (...) {
        auto it = store->open.find(name);
        if (it != store->open.end() && it.value() == box)
            store->open.erase(it);
        throw;
    }
    co_return box;
}

BoxStore::BoxStore() : d(std::make_shared<Private>()) {}

BoxStore::~BoxStore() { closeAllNow(); }

void BoxStore::closeAllNow()
{
    // Boxes still held elsewhere end up closed: their writes are finished and later ones refused.
    for (const auto &box : std::as_const(d->open)) {
        box->d->stopWriter();
        box->d->state = Box::Private::State::Closed;
        box->d->table.clear();
    }
    for (const auto &box : std::as_const(d->closing))
        box->d->stopWriter();
    d->open.clear();
    d->closing.clear();
}

void BoxStore::setHome(const QString &folder)
{
    d->home = folder;
    if (folder.isEmpty())
        return;
    // The home holds profiles with their PIN hashes and the feedback outbox: owner-only, and
    // what an earlier version (or a loose umask) left readable to others is mended here.
    if (!Files::makePrivateFolder(folder))
        logLine(u"BoxStore: the data folder could not be made owner-only"_s);
    if (const int mended = Files::restrictToOwner(folder))
        logLine(u"BoxStore: made %1 files and folders of the data folder owner-only"_s.arg(mended));
}
QString BoxStore::home() const { return d->home; }

QCoro::Task<std::shared_ptr<Box>> BoxStore::openBox(const QString &name, BoxOptions options)
{
    return openIn(d, name, std::move(options));
}

bool BoxStore::isBoxOpen(const QString &name) const
{
    auto box = d->open.value(name);
    return box && box->d->state == Box::Private::State::Open;
}

std::shared_ptr<Box> BoxStore::openedBox(const QString &name) const
{
    auto box = d->open.value(name);
    return box && box->d->state == Box::Private::State::Open ? box : nullptr;
}

bool BoxStore::isValidName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == QChar(0))
            return false;
    return true;
}

QString BoxStore::boxFilePath(const QString &name, const QString &folder) const
{
    const QString in = d->folderFor(folder);
    if (!isValidName(name) || in.isEmpty())
        return {};
    return QDir(in).filePath(name + QLatin1String(kBoxFileSuffix));
}

bool BoxStore::boxFileExists(const QString &name, const QString &folder) const
{
    const QString path = boxFilePath(name, folder);
    return !path.isEmpty() && Files::existsNoFollow(path);
}

QString BoxStore::deleteBoxFile(const QString &name, const QString &folder)
{
    const QString path = boxFilePath(name, folder);
    if (path.isEmpty())
        return u"Invalid box name: "_s + name;
    for (const auto &boxes : {d->open, d->closing})
        for (const auto &box : boxes)
            if (box->path() == path)
                return u"Box "_s + name + u" is open"_s;
    // Companions first: a box file without its log is whole, a log without its file is not.
    QStringList paths;
    for (const char *suffix : kCompanionSuffixes)
        paths.append(path + QLatin1String(suffix));
    paths.append(path);
    for (const QString &file : std::as_const(paths)) {
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            return u"cannot delete "_s + file + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

QCoro::Task<void> BoxStore::closeAll()
{
    auto store = d;
    const auto boxes = store->open.values();
    for (const auto &box : boxes)
        co_await box->close();
    const auto closing = store->closing.values();
    for (const auto &box : closing)
        co_await box->close();
}
