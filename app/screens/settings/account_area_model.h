#pragma once

#include "platform/async/guard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class BackendClient;
class Scheduler;
struct BackendSession;

// The account state both settings screens show: follows the backend's auth events while
// the screen is open (every kind alike), names the signed-in user by the screen's label
// rule, knows whether the account has a password, and says which account entries the
// screen shows in that state. A sign-in or sign-out switches the area in place.
class AccountAreaModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY entriesChanged)
    Q_PROPERTY(bool backendConfigured READ backendConfigured NOTIFY accountChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    // Desktop: the e-mail, else "User". TV: the full name, else the e-mail, else "User".
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY accountChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY accountChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(QStringList entries READ entries NOTIFY entriesChanged)

public:
    // From the context of the engine that creates it, once it is complete.
    explicit AccountAreaModel(QObject *parent = nullptr);
    // `backend` null: a build without a hosted backend.
    AccountAreaModel(BackendClient *backend, Scheduler *scheduler, bool tvMode, QObject *parent = nullptr);
    ~AccountAreaModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);
    bool backendConfigured() const;
    bool signedIn() const { return m_signedIn; }
    QString email() const { return m_email; }
    QString accountLabel() const;
    QString displayName() const;
    bool hasPassword() const { return m_hasPassword; }
    QStringList entries() const;
    // Views bind to `entries` (a call of this is no binding dependency).
    Q_INVOKABLE bool shows(const QString &entry) const { return entries().contains(entry); }

    // The has-password lookup of the signed-in user, awaitable (tests). The newest lookup
    // wins; a failed one keeps the value known before.
    QCoro::Task<void> refreshHasPassword();

signals:
    void accountChanged();
    void hasPasswordChanged();
    void entriesChanged();

private:
    void follow();
    void apply(const std::optional<BackendSession> &session);

    BackendClient *m_backend = nullptr;
    Scheduler *m_scheduler = nullptr;
    bool m_fromContext = false;
    bool m_tvMode = false;
    bool m_signedIn = false;
    QString m_email;
    QString m_fullName;
    bool m_hasPassword = true;
    quint64 m_lookupSerial = 0;
    Guard::Source m_guards{this};
};
