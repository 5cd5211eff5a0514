#include "storage/protected_store.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/plugins/secure_storage.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <openssl/rand.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Hashed in front of the device key to make the file key. Every version that must read files
// sealed earlier uses this exact value.
constexpr char kFileKeyLabel[] = "TivaloProtectedFile1";
static_assert(sizeof(kFileKeyLabel) - 1 == 20);

constexpr qsizetype kDeviceKeyLength = 32;


bool holdsAnything(const QString &folder)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

QByteArray randomKey()
{
    QByteArray key(kDeviceKeyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
        throw StateError(u"Secure random bytes are unavailable"_s);
    return key;
}

// The marker is a small file; anything else in its place (a folder) is not one.
bool markerExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void makeFolder(const QString &folder)
{
    // Creating an existing folder succeeds, so concurrent openings do not disturb each other.
    if (!Files::makePrivateFolder(folder))
        throw FileError(u"cannot create "_s + folder);
}
} // namespace

struct ProtectedStore::Private {
    QByteArray fileKey;
    QString documents;
    std::optional<BoxCipher> cipher;
    BoxStore *boxes = nullptr;
    // First openings under protection under way, by box name: each ends when its box is
    // sealed and open, or when it failed. Shared with the openings themselves, which may end
    // after the store is gone.
    std::shared_ptr<QHash<QString, QFuture<void>>> firstOpenings = std::make_shared<QHash<QString, QFuture<void>>>();

    QString encrypted() const { return QDir(documents).filePath(QString::fromLatin1(kEncryptedFolder)); }
    QString markerPath(const QString &name) const
    {
        return QDir(encrypted()).filePath(name + QLatin1String(kMarkerSuffix));
    }
    BoxOptions sealed(bool lazy) const
    {
        BoxOptions options;
        options.folder = encrypted();
        options.cipher = cipher;
        options.lazy = lazy;
        return options;
    }
};

ProtectedStore::ProtectedStore(std::unique_ptr<Private> d) : d(std::move(d)) {}
ProtectedStore::~ProtectedStore() = default;

QCoro::Task<std::unique_ptr<ProtectedStore>> ProtectedStore::create(const PluginRegistry &plugins,
                                                                    QString documentsDirectory, QString suffix,
                                                                    BoxStore &boxes)
{
    const QString entry = QString::fromLatin1(kKeyEntryPrefix) + suffix;
    QByteArray key;
    if (const std::optional<QString> stored = co_await SecureStorage::read(plugins, entry)) {
        auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw StateError(u"Device key is not valid base64"_s);
        key = *decoded;
    } else {
        // A new key could never open what is there, so nothing is created over it.
        const QString encrypted = QDir(documentsDirectory).filePath(QString::fromLatin1(kEncryptedFolder));
        if (holdsAnything(encrypted))
            throw StateError(u"Protected data exists but its device key is unavailable"_s);
        key = randomKey();
        const QString written = QString::fromLatin1(key.toBase64());
        co_await SecureStorage::write(plugins, entry, written);
        const std::optional<QString> readBack = co_await SecureStorage::read(plugins, entry);
        if (readBack != written)
            throw StateError(u"Device key could not be persisted"_s);
    }
    auto cipher = BoxCipher::fromKey(key);
    if (!cipher)
        throw StateError(u"Device key must be 32 bytes"_s);
    auto d = std::make_unique<Private>();
    d->documents = documentsDirectory;
    d->cipher = cipher;
    d->fileKey = QCryptographicHash::hash(QByteArray(QByteArray(kFileKeyLabel) + key), QCryptographicHash::Sha256);
    d->boxes = &boxes;
    co_return std::unique_ptr<ProtectedStore>(new ProtectedStore(std::move(d)));
}


const QStringList &ProtectedStore::protectedBoxNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Storage::BoxSpec *box : Storage::protectedBoxes())
            list.append(box->name);
        return list;
    }();
    return names;
}

bool ProtectedStore::isProtectedBox(const QString &name) { return protectedBoxNames().contains(name); }

const QByteArray &ProtectedStore::fileKey() const { return d->fileKey; }
const QString &ProtectedStore::documentsDirectory() const { return d->documents; }
QString ProtectedStore::encryptedDirectory() const { return d->encrypted(); }
const BoxCipher &ProtectedStore::boxCipher() const { return *d->cipher; }

QCoro::Task<std::shared_ptr<Box>> ProtectedStore::openBox(QString name)
{
    BoxStore &boxes = *d->boxes;
    if (!isProtectedBox(name))
        co_return co_await boxes.openBox(name);
    // What the opening needs of the store, read before it first waits.
    const std::shared_ptr<QHash<QString, QFuture<void>>> firstOpenings = d->firstOpenings;
    const QString documents = d->documents;
    const QString encrypted = d->encrypted();
    const QString marker = d->markerPath(name);
    const BoxOptions sealedOptions = d->sealed(false);
    // A first opening of the same box that is under way copies it into a new encrypted file
    // that it holds open: a second one would find that file without its marker and try to
    // delete it. It waits for the first and takes its box (or, when that one failed, tries
    // again itself).
    while (firstOpenings->contains(name)) {
        QFuture<void> running = firstOpenings->value(name);
        co_await running;
    }
    if (auto open = boxes.openedBox(name))
        co_return open;
    makeFolder(encrypted);

    if (markerExists(marker)) {
        if (!boxes.boxFileExists(name, encrypted))
            throw StateError(u"Protected data is missing: "_s + name);
        auto box = co_await boxes.openBox(name, sealedOptions);
        // A plain leftover of a migration that stopped after its marker: the encrypted box is
        // the truth, so a failed delete is only logged and tried again at the next start.
        if (boxes.boxFileExists(name, documents)) {
            const QString failure = boxes.deleteBoxFile(name, documents);
            if (!failure.isEmpty())
                logLine(u"ProtectedStore: plain copy of "_s + name + u" not deleted yet: "_s + failure);
        }
        co_return box;
    }

    // First opening under protection: copy the plain box, if any, into a new encrypted one.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    firstOpenings->insert(name, promise->future());
    struct FirstOpeningEnds {
        std::shared_ptr<QHash<QString, QFuture<void>>> openings;
        QString name;
        std::shared_ptr<QPromise<void>> promise;
        ~FirstOpeningEnds()
        {
            openings->remove(name);
            promise->finish();
        }
    } ends{firstOpenings, name, promise};
    BoxEntries copied;
    if (boxes.boxFileExists(name, documents)) {
        BoxOptions plain;
        plain.folder = documents;
        auto source = co_await boxes.openBox(name, plain);
        copied = source->entries();
        co_await source->close();
    }
    // Without a marker an encrypted file is what an unfinished copy left behind.
    if (boxes.boxFileExists(name, encrypted)) {
        const QString failure = boxes.deleteBoxFile(name, encrypted);
        if (!failure.isEmpty())
            throw FileError(failure);
    }
    auto box = co_await boxes.openBox(name, sealedOptions);
    std::exception_ptr failure;
    try {
        co_await box->putAll(copied);
        co_await box->flush();
        const QString written = Files::writeAtomic(marker, "v1");
        if (!written.isEmpty())
            throw FileError(written);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The plain box stays the source of truth; the next opening copies again.
        try {
            co_await box->close();
        } catch (const std::exception &) {
        }
        std::rethrow_exception(failure);
    }
    if (boxes.boxFileExists(name, documents)) {
        const QString deleteFailure = boxes.deleteBoxFile(name, documents);
        if (!deleteFailure.isEmpty())
            logLine(u"ProtectedStore: plain copy of "_s + name + u" not deleted yet: "_s + deleteFailure);
    }
    co_return box;
}

QCoro::Task<std::shared_ptr<Box>> ProtectedStore::openLazyCache(QString name)
{
    BoxStore &boxes = *d->boxes;
    if (auto open = boxes.openedBox(name))
        co_return open;
    makeFolder(d->encrypted());
    auto box = co_await boxes.openBox(name, d->sealed(true));
    if (boxes.boxFileExists(name, d->documents)) {
        const QString failure = boxes.deleteBoxFile(name, d->documents);
        if (!failure.isEmpty())
            throw FileError(failure);
    }
    co_return box;
}
