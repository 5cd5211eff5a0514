#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class CoreContext;
struct ImageCacheLimit;

// The application's fixed start-up sequence: window (with the launch intro over it), box store, backend client, link and
// auth handlers, media back end, the protected stores with their recoveries, the error
// hooks, then the root view; after it the TMDB cache is opened, trimmed and migrated and
// the boot gate opened. When the stores cannot be opened a bare error page replaces the
// application, nothing else starts and no file is touched.
class StartupSequence {
public:
    // What the sequence needs from its surroundings; tests replace the visual parts.
    struct Environment {
        CoreContext *core = nullptr;  // required: the services the sequence opens and starts
        const Clock *clock = nullptr; // the boot stopwatch; the system clock when null
        std::function<QCoro::Task<void>()> initWindow;
        // Lays the launch intro over the window once it is set up, before the stores open: the
        // window's first frame need not wait for them or for the root view.
        std::function<void()> showLaunchIntro;
        // The auth handlers are attached to the backend client before it is initialised: its
        // `initialSession` announcement must find the listener.
        std::function<void()> installAuthHandlers; // auth-state listener, link handler, remote sign-out
        std::function<QCoro::Task<void>()> initBackend;
        std::function<std::optional<double>()> measureShortestSide;
        std::function<void()> startRootView;
        // Runs a callback once the window has shown its first frame; when not given, at once.
        std::function<void(std::function<void()>)> afterFirstFrame;
        // The bare error page: its main text and, smaller below it, details (may be empty).
        std::function<void(const QString &message, const QString &details)> showErrorPage;
        QString platformLocaleName;
    };

    enum class Outcome { Started, StorageError, Failed };

    explicit StartupSequence(Environment environment);
    ~StartupSequence();

    QCoro::Task<Outcome> run();

    // The memory bound of the decoded-image cache chosen during the run; none: unbounded.
    std::optional<ImageCacheLimit> imageCacheLimit() const;

    // The bare error page's one text, Turkish when the platform locale name begins with "tr".
    static QString storageErrorMessage(const QString &localeName);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
