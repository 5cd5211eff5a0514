#include "platform/mpv_library.h"

#include "platform/log.h"

#include <QMutex>
#include <mpv/client.h>

#include <dlfcn.h>
#include <future>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace MpvLibrary {
namespace {
// The library is loaded into the process once and stays loaded: one handle for all.
QMutex g_mutex;
void *g_handle = nullptr;
// The load started by loadInBackground, while it runs and after: callers wait for it before
// they look at the handle, so a symbol asked for meanwhile is not reported missing.
std::shared_future<void> g_backgroundLoad;

QString lastDlError()
{
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : u"unknown error"_s;
}
} // namespace

QStringList candidates(const QString &environmentPath)
{
    QStringList files;
    if (!environmentPath.isEmpty())
        files.append(environmentPath);
    files.append(QString::fromLatin1(kDefaultName));
    return files;
}

Loaded loadFirst(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // RTLD_LOCAL keeps libmpv's own dependencies out of the global symbol namespace.
        void *handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            logLine(u"Media: cannot load "_s + candidate + u": "_s + lastDlError());
            continue;
        }
        using ApiVersion = decltype(&mpv_client_api_version);
        auto apiVersion = reinterpret_cast<ApiVersion>(dlsym(handle, "mpv_client_api_version"));
        if (!apiVersion) {
            logLine(u"Media: "_s + candidate + u" is not the playback library"_s);
            dlclose(handle);
            continue;
        }
        return Loaded{handle, candidate, apiVersion()};
    }
    return {};
}

namespace {
void waitForBackgroundLoad()
{
    std::shared_future<void> pending;
    {
        QMutexLocker lock(&g_mutex);
        pending = g_backgroundLoad;
    }
    if (pending.valid())
        pending.wait();
}

void loadNow()
{
    QMutexLocker lock(&g_mutex);
    if (g_handle)
        return;
    const QString environmentPath = qEnvironmentVariable(kEnvironmentVariable);
    const Loaded loaded = loadFirst(candidates(environmentPath));
    if (!loaded.handle)
        throw std::runtime_error(
            "no playback library could be loaded (" + candidates(environmentPath).join(u", "_s).toStdString() + ")");
    g_handle = loaded.handle;
    logLine(u"Media: "_s + loaded.path + u" loaded, client API "_s + QString::number(loaded.apiVersion >> 16) + u"."_s
        + QString::number(loaded.apiVersion & 0xffff));
}

} // namespace

void ensureLoaded()
{
    waitForBackgroundLoad();
    loadNow();
}

void loadInBackground(std::function<void(const QString &error)> onFailure)
{
    QMutexLocker lock(&g_mutex);
    if (g_handle || g_backgroundLoad.valid())
        return;
    g_backgroundLoad = std::async(std::launch::async, [onFailure = std::move(onFailure)] {
                           try {
                               loadNow();
                           } catch (const std::exception &error) {
                               if (onFailure)
                                   onFailure(QString::fromUtf8(error.what()));
                           }
                       }).share();
}

bool isLoaded()
{
    QMutexLocker lock(&g_mutex);
    return g_handle != nullptr;
}

void *symbol(const char *name)
{
    waitForBackgroundLoad();
    QMutexLocker lock(&g_mutex);
    return g_handle ? dlsym(g_handle, name) : nullptr;
}
} // namespace MpvLibrary
