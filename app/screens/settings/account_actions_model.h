#pragma once

#include "platform/async/guard.h"
#include "platform/net/backend_client.h"

#include <QObject>
#include <QVariantMap>
#include <QQmlParserStatus>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;

// The account actions of both settings screens: the password e-mail, changing the password,
// the three-way sign-out, the account deletion and, without an account, clearing the local
// data. Results come back as toasts; the dialogs follow `changingPassword`, `deleting` and
// the finished signals. What must end once started (a sign-out, the sign-out after a
// confirmed deletion, a wipe) runs to its end even when the screen closed meanwhile.
class AccountActionsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool changingPassword READ changingPassword NOTIFY changingPasswordChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    // The sign-out dialog's choices, in its order.
    enum SignOutChoice { cancel = 0, signOutOnly = 1, signOutAndClearData = 2 };
    Q_ENUM(SignOutChoice)

    struct Services {
        // The signed-in user's e-mail; none or empty without one.
        std::function<std::optional<QString>()> email;
        std::function<QCoro::Task<BackendResult>(QString email)> sendPasswordReset;
        // A repeated password sign-in of the signed-in user (no new sign-in event).
        std::function<QCoro::Task<BackendResult>(QString password)> verifyPassword;
        std::function<QCoro::Task<BackendResult>(QString password)> updatePassword;
        std::function<QCoro::Task<void>()> signOut;
        std::function<QCoro::Task<void>()> signOutAndClearLocalData;
        std::function<QCoro::Task<bool>()> deleteAccount;
        // Every local store wiped and the in-memory state rebuilt (no account involved).
        std::function<QCoro::Task<void>()> clearLocalData;
        std::function<void()> resetToAuthGate;
        // Pushes a screen by its name over the settings screen (the not-ready page while
        // the program has no such screen).
        std::function<void(const QString &name, const QVariantMap &properties)> openScreen;
    };
    static Services servicesFor(AppContext &context);

    // From the context of the engine that creates it, once it is complete.
    explicit AccountActionsModel(QObject *parent = nullptr);
    explicit AccountActionsModel(Services services, QObject *parent = nullptr);
    ~AccountActionsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool changingPassword() const { return m_changingPassword; }
    bool deleting() const { return m_deleting; }

    Q_INVOKABLE void sendPasswordEmail();
    Q_INVOKABLE void changePassword(const QString &currentPassword, const QString &newPassword);
    Q_INVOKABLE void signOut(int choice);
    // After the user confirmed the deletion.
    Q_INVOKABLE void deleteAccount();
    // After the user confirmed clearing the data of a guest (or of a build without accounts).
    Q_INVOKABLE void clearLocalData();
    Q_INVOKABLE void openScreen(const QString &name, const QVariantMap &properties = {});

    // The operations themselves, awaitable (tests; the invokables start them).
    QCoro::Task<void> runSendPasswordEmail();
    // True when the password was changed.
    QCoro::Task<bool> runChangePassword(QString currentPassword, QString newPassword);
    QCoro::Task<void> runSignOut(int choice);
    QCoro::Task<void> runDeleteAccount();
    QCoro::Task<void> runClearLocalData();

signals:
    void changingPasswordChanged();
    void deletingChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);
    // The change-password dialog closes on `true` and stays open with its fields otherwise.
    void passwordChangeFinished(bool changed);
    // A sign-out or deletion went through: the sign-in card starts from empty fields.
    void signInFieldsCleared();

private:
    void setChangingPassword(bool value);
    void setDeleting(bool value);

    Services m_services;
    bool m_fromContext = false;
    bool m_changingPassword = false;
    bool m_deleting = false;
    Guard::Source m_guards{this};
};
