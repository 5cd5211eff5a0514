#pragma once

#include <QCborArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The catalogue's publisher towards a platform's watch-next row and home channel. This
// desktop has neither, so every operation of this base completes at once and does nothing;
// callers still call it where such a service would hear about progress and removals, and
// tests put a recording one in its place. The application context owns the one in use.
class WatchNextService {
public:
    struct Entry {
        QString key; // the profile-scoped item key
        QString title;
        QString posterUrl;
        qint64 positionMs = 0;
        qint64 durationMs = 0;
    };

    WatchNextService() = default;
    virtual ~WatchNextService();
    WatchNextService(const WatchNextService &) = delete;
    WatchNextService &operator=(const WatchNextService &) = delete;

    virtual QCoro::Task<void> upsert(Entry entry);
    virtual QCoro::Task<void> remove(QString key);
    // Replaces the whole home channel with these programs.
    virtual QCoro::Task<void> publishHomeChannel(QCborArray programmes);
    // The link the platform started the application with, handed out once; never one here.
    virtual QCoro::Task<std::optional<QString>> consumeLaunchUri();
};
