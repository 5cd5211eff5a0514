#pragma once

#include "guide/epg_adjustment.h"
#include "guide/epg_hand_off.h"
#include "guide/epg_program.h"
#include "guide/epg_title_search.h"
#include "guide/xmltv_reader.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Clock;
class EpgGuide;
class Scheduler;

// The programme guide of the running program: loads the guide sources of the active playlist,
// merges them, keeps the merged guide with its channel index in memory and each source's
// programmes in a disk file, and answers every reader's questions about a playlist channel,
// with the user's per-channel correction applied. Built once by the core context; UI thread
// only. Workers (downloads, disk files, index building) get plain data and return plain data.
class EpgService : public QObject, public EpgLoader, public ProgramGuide {
    Q_OBJECT
public:
    static constexpr qint64 kReuseMs = 6LL * 3600 * 1000;     // a load of the same sources is reused
    static constexpr qint64 kDiskFreshMs = 6LL * 3600 * 1000; // a disk file saves its download
    static constexpr int kInlineIndexEntries = 300;           // ids plus named channels built at once
    static constexpr qint64 kStallMs = 90'000; // a transfer without a byte this long fails
    // So does one that brings less than kMinProgressBytes in a window of kProgressWindowMs: a
    // large guide on a slow line takes what it takes, a trickle does not.
    static constexpr qint64 kProgressWindowMs = 60'000;
    static constexpr qint64 kMinProgressBytes = 64 * 1024;
    static constexpr int kSourcesAtOnce = 2;

    struct Dependencies {
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        // The application-support folder, where the disk files lie; asked for once.
        std::function<QCoro::Task<QString>()> supportDir;
        // The `settings` box of the corrections; null (or closed) means none.
        std::function<std::shared_ptr<Box>()> settingsBox;
        XmltvLimits limits{};
    };

    explicit EpgService(Dependencies deps, QObject *parent = nullptr);
    ~EpgService() override;

    // Loads the guide of `urls` (trimmed; empty ones dropped) and yields the guide installed
    // by it, the guide already installed for the same sources within 6 hours, or an empty
    // guide. A call for the sources of the load running now joins it. A load installs only
    // when no newer load started and no wipe came meanwhile.
    QCoro::Task<std::shared_ptr<const EpgGuide>> load(QStringList urls, bool forceRefresh = false);
    // The catalogue's hand-off: the same, for nobody's answer.
    QCoro::Task<void> loadMultiple(QStringList sources, bool force) override;

    std::shared_ptr<const EpgGuide> guide() const; // the installed guide; never null
    bool hasData() const;
    QStringList channelIds() const; // sorted by code unit
    QSet<QDate> coveredDays() const; // the local days installed programmes touch (unshifted)
    QString loadedKey() const;      // the sources of the installed guide, joined with "|"
    // Forgets the installed guide, stops running downloads (a load that ends later installs and
    // writes nothing) and deletes every "epg_" entry of the support folder.
    QCoro::Task<void> clearAllCaches();

    // The guide channel of a playlist channel: the one chosen by hand when the guide has it
    // (none when it has not), else the matched one.
    std::optional<QString> resolveChannelId(const QString &name, const std::optional<QString> &tvgId) const;
    // Its programmes in start order, moved by its correction's minutes; shared, never changed.
    QList<EpgProgram> programsForChannel(const QString &name, const std::optional<QString> &tvgId) const override;
    // What runs at `nowMs` and what follows, made without building the channel's whole list.
    NowNext::Pair nowNext(const QString &name, const std::optional<QString> &tvgId, qint64 nowMs) const;

    // Programmes whose lower-cased title holds the query's lower-case form, over `channels`
    // (name and guide id) in order with their corrections applied, at most `cap`; a hit's
    // `channel` is its index in `channels`.
    QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels,
                                            const QString &query, int cap) const;

    EpgAdjustment adjustment(const QString &name, const std::optional<QString> &tvgId) const;
    // Stores a correction (none and 0 minutes removes it) and waits for the write. Raises
    // ArgumentError "Invalid EPG adjustment" for a shift beyond ±1440 minutes or a channel the
    // installed guide lacks, StateError without the settings box, and what the write raises.
    QCoro::Task<void> setAdjustment(QString name, std::optional<QString> tvgId, std::optional<QString> channel,
                                    int minutes);
    // The stored key of a channel's correction under the installed guide's sources.
    QString adjustmentKey(const QString &name, const std::optional<QString> &tvgId) const;

    static QString sourceKey(const QStringList &urls);
    // "epg_cache_v2_<hash>.json" (legacy: "epg_cache_<hash>.json") for a trimmed URL.
    static QString diskFileName(const QString &url, bool legacy = false);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
