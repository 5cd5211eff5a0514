#pragma once

#include "catalogue/channel_state.h"
#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class HttpClient;
class LinkProber;

// One catalogue item as the analyzer probes it.
struct AnalyzerLink {
    QString name;
    QString url;
};

// Checks whether the stream links of a catalogue still answer, and keeps the broken ones in
// the settings key `broken_streams`, from which the catalogue hides them.
//
// Each http or https link gets a HEAD request (3 s at most, the user-agent setting sent);
// a server that refuses HEAD (405, 501) is asked again with a GET of the first byte that is
// dropped after its head. A status of 400 or above, or no answer, makes a link broken. Other
// schemes are not checked. An Xtream account allows only a few connections, so a host never
// has more than one request open, nor more than one connection: its links go one after
// another through a `LinkProber`, on one kept-alive connection while the server keeps it.
// Up to eight hosts are probed at once, each to its last link before the next host starts.
//
// A complete run replaces `broken_streams` (also with an empty list); a paused run merges
// what it found into it (links found working leave the list, broken ones join it); a
// cancelled run stores nothing. Progress is announced at most ten times a second.
class PlaylistAnalyzer : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Scheduler *scheduler = nullptr; // time-outs and the progress pace
        // The open `settings` box, or null: the results are then not stored.
        std::function<std::shared_ptr<Box>()> settingsBox;
    };

    static constexpr int kMaxHosts = 8;
    static constexpr qint64 kRequestTimeoutMs = 3'000;
    static constexpr qint64 kProgressIntervalMs = 100;

    enum class Outcome { working, broken, notChecked };

    explicit PlaylistAnalyzer(Dependencies dependencies, QObject *parent = nullptr);
    ~PlaylistAnalyzer() override;

    // Starts a run over this snapshot of the catalogue; a run in progress is cancelled first.
    void start(QList<AnalyzerLink> links);
    // The same over the catalogue's own list, read in place (no copy of its items).
    void start(ChannelList channels);
    // Ends the run before the next requests and merges its findings into `broken_streams`.
    void pause();
    // Ends the run and stores nothing (the screen was left).
    void cancel();

    bool isRunning() const { return m_running; }
    int total() const { return m_total; }
    int working() const { return m_working; }
    int broken() const { return m_broken; }
    int notChecked() const { return m_notChecked; }
    int done() const { return m_working + m_broken + m_notChecked; }
    // Share of the links done, 0 to 1.
    double progress() const { return m_total > 0 ? double(done()) / m_total : 0.0; }
    // The name of the link whose check started last.
    QString currentName() const { return m_currentName; }
    // Estimated time to the end of the run, from the pace so far; -1 before it is known.
    qint64 remainingMs() const;
    // The broken links of this run, in the order they were found.
    QStringList brokenLinks() const { return m_brokenLinks; }
    // Requests open at this moment, at most one per host (benchmarks).
    int openRequests() const { return m_openRequests; }
    int mostOpenRequests() const { return m_mostOpenRequests; }

    // The host a link is counted under: lower-cased, without user info or port; empty for
    // links that are not http or https.
    static QString hostOf(const QString &url);
    // `previous` without the links found working, followed by the broken ones not yet in it.
    static QStringList mergeBroken(const QStringList &previous, const QStringList &broken,
                                   const QSet<QString> &workingFound);

signals:
    void progressChanged(); // paced while running; once more when a run ends
    void runningChanged();
    // A run ended, and its results are stored: `complete` when every link was probed.
    void finished(bool complete);

private:
    void begin();
    QString nameAt(int index) const;
    const QString &urlAt(int index) const;
    void pump();
    void probeNext(const QString &host);
    void record(const QString &url, Outcome outcome);
    void markDirty();
    void emitProgress();
    void stop(bool store, bool complete);
    QCoro::Task<void> storeResults(bool complete, QStringList broken, QSet<QString> workingFound);

    Dependencies m_deps;
    Scheduler *m_scheduler;
    std::unique_ptr<HttpClient> m_http; // for redirects to another host
    QHash<QString, LinkProber *> m_probers; // children, by host
    quint64 m_run = 0;
    bool m_running = false;
    QList<AnalyzerLink> m_links;
    ChannelList m_channels; // or these
    // The authority part of a URL, as `hostOf` reads it; empty for other schemes.
    static QStringView authorityOf(const QString &url);
    QHash<QString, QList<int>> m_queues; // links still to probe, by host
    QStringList m_readyHosts;            // hosts with links left and no request open
    int m_activeHosts = 0;
    int m_total = 0;
    int m_working = 0;
    int m_broken = 0;
    int m_notChecked = 0;
    QString m_currentName;
    QStringList m_brokenLinks;
    QSet<QString> m_workingLinks;
    QString m_userAgent;
    qint64 m_startedMs = 0;
    int m_openRequests = 0;
    int m_mostOpenRequests = 0;
    qint64 m_lastProgressMs = -1;
    bool m_progressPending = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
