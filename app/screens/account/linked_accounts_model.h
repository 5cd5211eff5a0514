#pragma once

#include "platform/async/guard.h"
#include "platform/net/backend_client.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;

// Which sign-in methods lead to the signed-in account (e-mail and password, Google; an
// Apple identity only counts towards "both linked"), and the two ways to add the missing
// one: a password for an account that signs in through Google only, and a Google identity
// linked in the browser. The identities are read again whenever the session changes, the
// password flag when the page opens and after each saved password.
class LinkedAccountsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(bool hasGoogle READ hasGoogle NOTIFY accountChanged)
    Q_PROPERTY(bool passwordKnown READ passwordKnown NOTIFY accountChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY accountChanged)
    Q_PROPERTY(bool showLinkGoogle READ showLinkGoogle NOTIFY accountChanged)
    Q_PROPERTY(bool showAddPassword READ showAddPassword NOTIFY accountChanged)
    Q_PROPERTY(bool showBothLinked READ showBothLinked NOTIFY accountChanged)
    Q_PROPERTY(bool linking READ linking NOTIFY busyChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)

public:
    static constexpr int kMinPasswordLength = 6;
    static constexpr qint64 kRereadDelayMs = 300;

    struct Account {
        bool signedIn = false;
        QString email;
        QStringList providers; // of the user's sign-in identities
    };
    struct Services {
        std::function<Account()> account;
        // Calls back whenever the session or its user record changes, while `receiver` lives.
        std::function<void(QObject *receiver, std::function<void()> changed)> watchAccount;
        // Whether the account has a password; none when the read failed.
        std::function<QCoro::Task<std::optional<bool>>()> readHasPassword;
        std::function<QCoro::Task<BackendResult>(QString password)> updatePassword;
        // Asks the backend for the provider's linking page and hands it to the browser;
        // finishes once the browser was asked to open it.
        std::function<QCoro::Task<BackendResult>()> linkGoogle;
        std::function<QCoro::Task<void>(qint64 ms)> pause;
    };
    // `openBrowser` hands an address to the default external browser (the desktop's, unless given).
    static Services servicesFor(AppContext &context, std::function<bool(const QUrl &)> openBrowser = {});

    explicit LinkedAccountsModel(QObject *parent = nullptr); // services from the engine's context
    explicit LinkedAccountsModel(Services services, QObject *parent = nullptr);
    ~LinkedAccountsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString email() const { return m_account.email; }
    bool hasGoogle() const { return m_account.providers.contains(QStringLiteral("google")); }
    bool hasApple() const { return m_account.providers.contains(QStringLiteral("apple")); }
    bool passwordKnown() const { return m_hasPassword.has_value(); }
    bool hasPassword() const { return m_hasPassword.value_or(false); }
    bool showLinkGoogle() const { return !hasGoogle(); }
    // Not while the first read runs.
    bool showAddPassword() const { return m_hasPassword.has_value() && !*m_hasPassword; }
    bool showBothLinked() const { return int(hasGoogle()) + int(hasApple()) + int(hasPassword()) >= 2; }
    bool linking() const { return m_linking; }
    bool saving() const { return m_saving; }

    // Re-reads the session's identities (also on every session change).
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void setPassword(const QString &password);
    Q_INVOKABLE void linkGoogle();

    QCoro::Task<void> runRefreshPasswordStatus();
    QCoro::Task<void> runSetPassword(QString password);
    QCoro::Task<void> runLinkGoogle();

signals:
    void accountChanged();
    void busyChanged();
    void passwordSaved(); // the field is cleared
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void start();

    Services m_services;
    bool m_fromContext = false;
    Account m_account;
    std::optional<bool> m_hasPassword; // none: not read yet
    bool m_linking = false;
    bool m_saving = false;
    Guard::Source m_guards{this};
};
