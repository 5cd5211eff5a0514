#pragma once

#include <QCborArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The catalogue's publisher towards a platform's watch-next row and home channel. This
// desktop has neither, so every operation completes at once and does nothing; callers
// still call it where such a service would hear about progress and removals.
class WatchNextService {
public:
    struct Entry {
        QString key; // the profile-scoped item key
        QString title;
        QString posterUrl;
        qint64 positionMs = 0;
        qint64 durationMs = 0;
    };

    static QCoro::Task<void> upsert(Entry entry);
    static QCoro::Task<void> remove(QString key);
    static QCoro::Task<void> publishHomeChannel(QCborArray programmes);
    // The link the platform started the application with from a watch-next entry; never
    // one here.
    static QCoro::Task<std::optional<QString>> consumeLaunchUri();
};
