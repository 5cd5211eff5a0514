#pragma once

#include "account/auth_service.h"
#include "platform/async/guard.h"
#include "platform/net/backend_client.h"

#include <QObject>
#include <QQmlParserStatus>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;

// The behaviour behind every sign-in form: the login screen, the TV login form, the
// registration and the password-reset screens. It checks the fields, asks the backend,
// maps its answers to the localized toasts and keeps the busy flag that swaps the buttons
// for a spinner; it never navigates after a sign-in (the auth listener returns to the auth
// gate). E-mail addresses and names are trimmed; passwords are taken as typed, and one of
// blanks only counts as empty.
class SignInModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The chosen interface language, "" while the system's is followed.
    Q_PROPERTY(QString chosenLanguage READ chosenLanguage NOTIFY languageChanged)

public:
    static constexpr int kMinPasswordLength = 6;

    struct Services {
        std::function<QCoro::Task<BackendResult>(QString email, QString password)> signInWithPassword;
        // Raises AuthError.
        std::function<QCoro::Task<std::optional<BackendSession>>()> signInWithGoogle;
        std::function<QCoro::Task<BackendResult>(QString email)> sendPasswordReset;
        // Raises AuthError.
        std::function<QCoro::Task<AuthService::SignUpOutcome>(QString email, QString fullName, QString password)> signUp;
        std::function<QCoro::Task<BackendResult>(QString password)> updatePassword;
        std::function<bool()> hasSession;
        std::shared_ptr<Box> settingsBox; // where the guest flag goes
        std::function<void()> resetToAuthGate;
    };
    // The services of a running program, reached from its context.
    static Services servicesFor(BackendClient *backend, AuthService &auth, std::shared_ptr<Box> settingsBox,
                                std::function<void()> resetToAuthGate);

    // From the context of the engine that creates it, once it is complete.
    explicit SignInModel(QObject *parent = nullptr);
    explicit SignInModel(Services services, QObject *parent = nullptr);
    ~SignInModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool busy() const { return m_busy; }
    QString chosenLanguage() const;
    // Stores the language ("" follows the system) and switches every text at once.
    Q_INVOKABLE void chooseLanguage(const QString &code);

    Q_INVOKABLE void signIn(const QString &email, const QString &password);
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void forgotPassword(const QString &email);
    Q_INVOKABLE void continueAsGuest();
    Q_INVOKABLE void registerAccount(const QString &fullName, const QString &email, const QString &password);
    Q_INVOKABLE void updatePassword(const QString &newPassword, const QString &confirmation);

    // The operations themselves, awaitable (tests; the invokables start them).
    QCoro::Task<void> runSignIn(QString email, QString password);
    QCoro::Task<void> runGoogle();
    QCoro::Task<void> runForgotPassword(QString email);
    QCoro::Task<void> runGuest();
    QCoro::Task<void> runRegister(QString fullName, QString email, QString password);
    QCoro::Task<void> runUpdatePassword(QString newPassword, QString confirmation);

    // The message a refused sign-in shows: the localized wrong-credentials text when the
    // backend's message says so anywhere, else the backend's own.
    static QString signInErrorMessage(const QString &backendMessage);

signals:
    void busyChanged();
    void languageChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);
    void focusEmailRequested();
    void registered();      // the account exists: the registration screen closes
    void passwordUpdated(); // the reset screen returns to the first route

private:
    void setBusy(bool busy);
    void toast(const QString &kind, const QString &title, const QString &message);

    Services m_services;
    bool m_fromContext = false;
    bool m_busy = false;
    Guard::Source m_guards{this};
};
