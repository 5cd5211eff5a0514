#pragma once

#include "platform/async/guard.h"

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
struct RemotePlaylistResult;

// The device code a playlist can be sent to from the web site: the code, the address its
// QR code opens, whether the backend knows the code, and while the dialog is open the
// polling for sent playlists, each announced with a toast. A new code replaces the old one
// after the user confirmed it.
class DeviceCodeModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(QString qrText READ qrText NOTIFY codeChanged)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool registered READ registered NOTIFY registeredChanged)
    // The line under the code: waiting for a playlist, the code turned down, or the server
    // not reached.
    Q_PROPERTY(QString statusText READ statusText NOTIFY registeredChanged)
    Q_PROPERTY(bool regenerating READ regenerating NOTIFY codeChanged)

public:
    struct Services {
        std::function<QString()> code;
        std::function<bool()> registered;
        // Calls back with the registration state whenever it changes, while `receiver` lives.
        std::function<void(QObject *receiver, std::function<void(bool)> changed)> watchRegistered;
        // Whether the backend turned the code down, and the same watch for it.
        std::function<bool()> refused;
        std::function<void(QObject *receiver, std::function<void(bool)> changed)> watchRefused;
        // Checks now and every 4 s, handing each check's stored playlists to `onResult`.
        std::function<void(QObject *receiver, std::function<void(const QList<QCborMap> &added)> onResult)>
            startPolling;
        std::function<void()> stopPolling;
        std::function<QCoro::Task<QString>()> regenerate;
        std::function<void()> pushToCloud; // not awaited
    };
    static Services servicesFor(AppContext &context);

    explicit DeviceCodeModel(QObject *parent = nullptr); // services from the engine's context
    explicit DeviceCodeModel(Services services, QObject *parent = nullptr);
    ~DeviceCodeModel() override; // ends the polling

    void classBegin() override {}
    void componentComplete() override;

    QString code() const { return m_code; }
    QString qrText() const;
    QString hint() const;
    bool registered() const { return m_registered; }
    QString statusText() const { return statusText(m_registered, m_refused); }
    static QString statusText(bool registered, bool refused);
    bool regenerating() const { return m_regenerating; }

    // After the user confirmed the new code.
    Q_INVOKABLE void regenerateConfirmed();
    // After the code was put on the clipboard.
    Q_INVOKABLE void codeCopied();

    void onResult(const QList<QCborMap> &added);
    QCoro::Task<void> runRegenerate();

signals:
    void codeChanged();
    void registeredChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void start();
    void poll();

    Services m_services;
    bool m_fromContext = false;
    bool m_started = false;
    QString m_code;
    bool m_registered = false;
    bool m_refused = false;
    bool m_regenerating = false;
    Guard::Source m_guards{this};
};
