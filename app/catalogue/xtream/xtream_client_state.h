#pragma once

#include "catalogue/xtream/xtream_catalog.h"

#include <QCborArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class Clock;
class QCborMap;
class HttpClient;
class OneShot;

// What every Xtream Codes client of one running application shares: the HTTP client, the
// clock, the one opening of the encrypted per-title cache `xtream_info`, and the catch-up
// archive map (live stream id to days) with its stored form in box `xtream_tv_archive`.
// The context owns one; clients are made per use around it.
class XtreamClientState {
public:
    using BoxOpener = std::function<QCoro::Task<std::shared_ptr<Box>>()>;
    struct Dependencies {
        HttpClient *http = nullptr;
        const Clock *clock = nullptr;
        BoxOpener openInfoBox;    // the encrypted lazy cache `xtream_info`
        BoxOpener openArchiveBox; // the plain lazy box `xtream_tv_archive`
        // The open `settings` box, where earlier versions kept the archive map; null when
        // not open.
        std::function<std::shared_ptr<Box>()> settingsBox;
    };

    explicit XtreamClientState(Dependencies dependencies);
    ~XtreamClientState();
    XtreamClientState(const XtreamClientState &) = delete;
    XtreamClientState &operator=(const XtreamClientState &) = delete;

    HttpClient &http() const;
    const Clock &clock() const;

    // The per-title cache, opened once for all callers; null when the opening failed (then
    // for the rest of the run: answers are fetched but not kept).
    QCoro::Task<std::shared_ptr<Box>> infoBox();

    // The answer for `key` from `fetch`; callers that ask for a key while its fetch is under
    // way share that fetch and its answer (or its error) instead of sending it again.
    QCoro::Task<QCborMap> sharedAnswer(QString key, std::function<QCoro::Task<QCborMap>()> fetch);

    // Reads the stored archive map once (moving the map earlier versions kept in the
    // settings box); later and concurrent calls share that read. Never raises.
    QCoro::Task<void> ensureArchiveLoaded();
    // Catch-up days of a live stream; 0 before the first load, for an empty or unknown id.
    int archiveDaysFor(const QString &streamId) const;
    bool hasArchive(const QString &streamId) const { return archiveDaysFor(streamId) > 0; }
    // Takes the catch-up days of a fetched live list into the map and stores the map when
    // it changed. An empty list changes nothing. Never raises.
    QCoro::Task<void> captureArchiveInfo(std::vector<XtreamArchiveEntry> entries);
    QCoro::Task<void> captureArchiveInfo(QCborArray liveList);

private:
    QCoro::Task<void> loadArchive();
    QCoro::Task<void> persistArchive();

    struct Private;
    std::unique_ptr<Private> d;
};
