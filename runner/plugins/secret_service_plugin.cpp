/*
 * Turns each channel method into one QtKeychain job: set it up, start it, suspend until its
 * finished signal, then map its error code to an answer or an exception. The jobs share one
 * service name, so an entry is found by its key alone.
 */
#include "plugins/secret_service_plugin.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kService = "tivalo";

// Every failure passed here gets the same code, "unavailable", whether the store refused or was
// not there; only the message tells them apart.
[[noreturn]] void raise(const QKeychain::Job &job)
{
    throw PlatformException(u"unavailable"_s, job.errorString());
}
} // namespace

QCoro::Task<QVariant> SecretServicePlugin::handle(QString method, QVariantMap arguments)
{
    const QString key = arguments.value(u"key"_s).toString();
    if (method == u"read") {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
        // The job lives in the coroutine's frame. With auto-delete on, QtKeychain would delete it
        // after it finished, and the frame would destroy it a second time.
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        // A missing entry is a normal answer, null, and not an error.
        if (job.error() == QKeychain::EntryNotFound)
            co_return QVariant();
        if (job.error() != QKeychain::NoError)
            raise(job);
        co_return job.textData();
    }
    if (method == u"write") {
        QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(arguments.value(u"value"_s).toString());
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() != QKeychain::NoError)
            raise(job);
        co_return QVariant();
    }
    if (method == u"delete") {
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        // Deleting an entry that does not exist counts as success, so a delete can be repeated.
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            raise(job);
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}
