#pragma once

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class BackendClient;
class Box;
class BoxStore;
class CloudSyncService;
class DeviceIdentity;
class Scheduler;
class TvDetector;

// What one check for sent playlists stored: the new entries of box `playlists`, in the
// order of the backend's reply.
struct RemotePlaylistResult {
    QList<QCborMap> added;
    bool isEmpty() const { return added.isEmpty(); }
};

// Playlists sent to this device from the web site. The device shows a pairing code, registers
// it with the hosted backend and fetches the playlists waiting for it, storing each as an
// entry of box `playlists`. Screens that show the code poll while they are open.
//
// The service reads the `settings` and `playlists` boxes from the box store once start-up has
// opened them; before that, registration and checks do nothing.
class RemotePlaylistService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool registered READ registered NOTIFY registeredChanged)
public:
    static constexpr QStringView kAlphabet = u"ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr qint64 kPollIntervalMs = 4000;
    // A reply that holds more than this many playlists has the rest left for the next check.
    static constexpr int kMaxEntriesPerCheck = 50;

    using Callback = std::function<void(const RemotePlaylistResult &result)>;
    // The web address that sends a playlist to a code (the site's send-playlist page).
    using LinkBuilder = std::function<QString(const QString &code)>;

    RemotePlaylistService(BoxStore &boxes, BackendClient *backend, DeviceIdentity &identity, const TvDetector &tv,
                          CloudSyncService &cloudSync, Scheduler &scheduler, QObject *parent = nullptr);
    ~RemotePlaylistService() override;

    // The stored pairing code when it is valid; otherwise a new one, stored without waiting.
    // Empty while the settings box is not open.
    QString code();
    static QString generate();
    static bool isValidCode(const QString &code);

    // Registers the code with the backend (a code already in use is replaced once). Never
    // raises; failures are logged.
    QCoro::Task<void> registerDevice();
    // Fetches and stores the playlists sent to this device. Never raises; a second call
    // while one runs answers empty at once.
    QCoro::Task<RemotePlaylistResult> checkPending();
    // A new code, stored (awaited) and registered; `registered` is false until the backend
    // confirms it.
    QCoro::Task<QString> regenerate();

    // True once the backend confirmed the code in this run.
    bool registered() const { return m_registered; }
    // True when the backend answered the last registration by turning the code down (as
    // opposed to not being reached); a new code clears it.
    bool refused() const { return m_refused; }
    // True while a check talks to the backend.
    bool isChecking() const { return m_checking; }

    // Checks now and every 4 s, handing each result to `callback` while `receiver` lives.
    // A new call replaces the earlier subscriber: results of checks started for it are
    // dropped.
    void startPolling(QObject *receiver, Callback callback);
    void stopPolling();
    bool isPolling() const { return m_polling; }

    // The address to show for sending a playlist to this device; empty without a builder.
    QString shareUrl();
    void setLinkBuilder(LinkBuilder builder) { m_linkBuilder = std::move(builder); }

    // One element of the reply's list as a playlist entry, or an empty map when it is
    // incomplete or names an address this app will not load. Raises FormatError when a
    // field is present but not text. `id` is the entry's id.
    static QCborMap toEntry(const QCborMap &element, const QString &id);

signals:
    void registeredChanged(bool registered);
    void refusedChanged(bool refused);

private:
    void setRegistered(bool value);
    void setRefused(bool value);
    QCoro::Task<void> pollOnce(quint64 generation);
    QString newEntryId(const Box &playlists) const;

    BoxStore &m_boxes;
    BackendClient *m_backend;
    DeviceIdentity &m_identity;
    const TvDetector &m_tv;
    CloudSyncService &m_cloudSync;
    Scheduler &m_scheduler;
    LinkBuilder m_linkBuilder;
    bool m_registered = false;
    bool m_refused = false;
    bool m_checking = false;
    bool m_polling = false;
    quint64 m_pollGeneration = 0;
    quint64 m_pollTimer = 0;
    QPointer<QObject> m_receiver;
    Callback m_callback;
};
