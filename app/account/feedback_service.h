#pragma once

#include "account/activity_service.h"
#include "playback/player_issue_reporter.h"

#include <QCborMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class BoxStore;
class Scheduler;

// Feedback and error reports for the hosted table `feedback`. A report that cannot be sent
// waits in the `feedback_outbox` box (as the JSON text of its row) until `flushOutbox`, which
// start-up runs once.
//
// Every text of a report (message, stack, the values of the extra map) goes through the log's
// redactor and then loses, literally, the secrets the process knows: the active Xtream user
// name and password and the sign-in tokens. Automatic reports (errors and failed streams)
// carry the signed-in user's id but never the e-mail address; they share one set of the
// reports made in this process and one count: at most twelve are made per process, repeats
// are dropped.
class FeedbackService : public PlayerIssueReporter
{
  public:
    struct Dependencies {
        // Null or unconfigured: nothing is sent, every report waits in the outbox.
        BackendClient *backend = nullptr;
        Scheduler *scheduler = nullptr; // runs the 12 s limit of each insert
        // Describes the device; read once per process.
        std::function<QCoro::Task<DeviceContext>()> deviceContext;
        // Texts replaced literally in every report (credentials, tokens); short ones are ignored.
        std::function<QStringList()> secrets;
    };

    static constexpr qint64 kInsertTimeoutMs = 12'000;
    // Shorter secrets are too likely to be ordinary words of a report.
    static constexpr int kMinSecretLength = 4;

    // True for connection and TLS failures and other errors that say nothing about the app.
    static bool isNoise(const QString &error);
    // Masks credentials (Xtream paths, user info, credential query values, tokens) and
    // e-mail addresses in free text.
    static QString sanitize(const QString &text);
    // The error text with every local stream proxy address in it replaced by the upstream
    // URL it plays (read from the first "/ts?u=" in the text); the text unchanged when that
    // URL cannot be read. Never leaves the proxy's access token in the text.
    static QString withUpstreamUrls(const QString &errorText);

    // Reports go to the `feedback_outbox` box of `boxes`; with no backend, only there.
    explicit FeedbackService(BoxStore &boxes) : m_boxes(boxes) {}
    FeedbackService(BoxStore &boxes, Dependencies dependencies);

    // `sanitize` followed by the literal replacement of the known secrets.
    QString scrub(const QString &text) const;

    // The device part of every row: `device_id`, `platform`, `is_tv`, `app_version`,
    // `build_number`, `os_version`, `device_model`, `locale`. Read once and kept; never throws.
    QCoro::Task<QCborMap> deviceContext();

    // User feedback from the settings: true when the row reached the table, false when it
    // was queued. Without diagnostics the row carries no OS version, device model, build
    // number or diagnostic notes. Never throws.
    QCoro::Task<bool> submit(QString category, QVariantMap extra, QString kind, QString message,
                             bool includeDiagnostics = true);

    // Sanitises the text, drops repeats (same first 160 characters) and everything after 12
    // reports in this process, cuts the message to 500 characters and sends or queues the
    // report in the background. Never throws.
    void reportError(const QString &error, const QString &stack = {}, const QString &screen = {});
    // A stream the player gave up on: a `player_error` report of category "live" or "vod"
    // from the screen "player", with the message "Canlı|VOD açılamadı: <name> — <error>".
    // `details` go into the extra values beside "host", "engine" and the sanitised "url".
    // Dropped when the same host and error text were reported before in this process or
    // twelve automatic reports were made. Never throws.
    void reportPlayerIssue(const QVariantMap &details, const QString &engine, const QString &errorText, bool live,
                           const QString &itemName, const QString &itemUrl) override;
    // Sends the queued reports in order, deleting each one sent (and each one that cannot be
    // read); stops at the first failed insert. Never throws.
    QCoro::Task<void> flushOutbox();

    // Automatic reports still running in the background.
    int reportsInFlight() const { return m_inFlight; }

  private:
    enum class Origin { user, automatic };
    // Counts the report under `key`; false when it was made before or the cap is reached.
    bool admit(const QString &key);
    QCoro::Task<QCborMap> buildRow(QString category, QVariantMap extra, QString kind, QString message,
                                   QString screen, Origin origin, bool includeDiagnostics);
    QCoro::Task<bool> sendOrQueue(QCborMap row);
    QCoro::Task<bool> insert(QCborMap row);
    QCoro::Task<void> queue(QCborMap row);
    void sendInBackground(QString category, QVariantMap extra, QString kind, QString message, QString screen);
    QCborValue scrubValue(const QCborValue &value) const;

    BoxStore &m_boxes;
    Dependencies m_deps;
    std::optional<QCborMap> m_context;
    QSet<QString> m_seen; // keys of the automatic reports made in this run
    int m_count = 0;
    int m_inFlight = 0;
    // Expires with the service: a report still running touches nothing of it afterwards.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
