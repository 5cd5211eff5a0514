#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The playback library, loaded once per process at run time (never linked): first the file
// named by the environment variable LIBMPV_LIBRARY_PATH when it is set, else "libmpv.so.2".
namespace MpvLibrary {
inline constexpr auto kEnvironmentVariable = "LIBMPV_LIBRARY_PATH";
inline constexpr auto kDefaultName = "libmpv.so.2";

// Loads the library unless a previous call did. Raises std::runtime_error when no
// candidate can be loaded; a candidate that fails is logged and the next one is tried.
// Waits for a load started by loadInBackground first.
void ensureLoaded();
// Starts loading the library on a thread of its own and returns at once: mapping libmpv
// and the codec libraries it pulls in takes a few hundred milliseconds that the window
// need not wait for. `onFailure` is called on that thread when nothing could be loaded;
// a later ensureLoaded then tries again and raises. Does nothing once a load has started.
void loadInBackground(std::function<void(const QString &error)> onFailure);
bool isLoaded();
// A symbol of the loaded library, once a running background load has ended; null when it
// is not loaded or has no such symbol.
void *symbol(const char *name);

// The files tried, in order, for the given value of LIBMPV_LIBRARY_PATH (empty: unset).
QStringList candidates(const QString &environmentPath);

struct Loaded {
    void *handle = nullptr; // from dlopen; null when every candidate failed
    QString path;           // the candidate that loaded
    unsigned long apiVersion = 0;
};
// Tries the candidates in order; a file that loads but is not the playback library counts
// as a failure. Does not touch the process-wide library of ensureLoaded.
Loaded loadFirst(const QStringList &candidates);
} // namespace MpvLibrary
