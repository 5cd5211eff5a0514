#pragma once

#include "playback/player_issue_reporter.h"

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class BoxStore;

// Error reports. Until the feedback sender exists, reports are kept in the `feedback_outbox`
// box, where the sender will find and send them; nothing is sent from here yet.
//
// Automatic reports (errors and failed streams) share one set of the reports made in this
// process and one count: at most twelve are made per process, repeats are dropped.
class FeedbackService : public PlayerIssueReporter
{
  public:
    // True for connection and TLS failures and other errors that say nothing about the app.
    static bool isNoise(const QString &error);
    // Masks credentials (Xtream paths, user info, credential query values, tokens) and
    // e-mail addresses in free text.
    static QString sanitize(const QString &text);
    // The error text with every local stream proxy address in it replaced by the upstream
    // URL it plays (read from the first "/ts?u=" in the text); the text unchanged when that
    // URL cannot be read. Never leaves the proxy's access token in the text.
    static QString withUpstreamUrls(const QString &errorText);

    // Sanitises the text, drops repeats (same first 160 characters) and everything after 12
    // reports in this process, cuts the message to 500 characters and queues the report.
    // Never throws.
    void reportError(const QString &error, const QString &stack = {}, const QString &screen = {});
    // A stream the player gave up on: a `player_error` report of category "live" or "vod"
    // from the screen "player", with the message "Canlı|VOD açılamadı: <name> — <error>".
    // `details` go into the extra values beside "host", "engine" and the sanitised "url".
    // Dropped when the same host and error text were reported before in this process or
    // twelve automatic reports were made. Never throws.
    void reportPlayerIssue(const QVariantMap &details, const QString &engine, const QString &errorText, bool live,
                           const QString &itemName, const QString &itemUrl) override;
    // Sends queued reports; nothing to send with until the sender exists.
    QCoro::Task<void> flushOutbox();

    // Reports go to the `feedback_outbox` box of `boxes` while it is open.
    explicit FeedbackService(BoxStore &boxes) : m_boxes(boxes) {}

  private:
    // Counts the report under `key`; false when it was made before or the cap is reached.
    bool admit(const QString &key);
    void queue(const QString &kind, const QString &category, const QString &message, const QVariantMap &extra,
               const QString &screen);

    BoxStore &m_boxes;
    QSet<QString> m_seen; // keys of the automatic reports made in this run
    int m_count = 0;
};
