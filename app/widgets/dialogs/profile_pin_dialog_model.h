#pragma once

#include "platform/async/guard.h"
#include "profiles/pin_security.h"
#include "profiles/profile.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class Clock;
class ParentalPin;
class ProfilesListNotifier;

// The dialog that guards a PIN-locked profile, with its "forgot" path: the account's
// password (or, without an account, the device's parental PIN) removes the profile's PIN
// instead. The view shows the profile's head, feeds `submit`, and closes with true on
// `granted`; the reset dialog feeds `submitReset` and closes with true on `resetDone`.
class ProfilePinDialogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileChanged)
    Q_PROPERTY(QString name READ name NOTIFY profileChanged)
    Q_PROPERTY(QString glyph READ glyph NOTIFY profileChanged)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY profileChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString resetError READ resetError NOTIFY resetChanged)
    Q_PROPERTY(QString resetLine READ resetLine NOTIFY resetChanged)
    Q_PROPERTY(bool resetBusy READ resetBusy NOTIFY resetChanged)

public:
    struct Services {
        std::shared_ptr<Box> settings;
        PinSecurity::ChecksInProgress *running = nullptr;
        const Clock *clock = nullptr;
        ProfilesListNotifier *profiles = nullptr;
        // The signed-in account's e-mail address; none without an account.
        std::function<std::optional<QString>()> accountEmail{};
        // A password sign-in at the hosted backend: true when it completed.
        std::function<QCoro::Task<bool>(QString email, QString password)> signIn{};
    };

    explicit ProfilePinDialogModel(QObject *parent = nullptr);
    explicit ProfilePinDialogModel(Services services, QObject *parent = nullptr);
    ~ProfilePinDialogModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // Whether opening this profile asks for a PIN: its trimmed PIN is not empty.
    static bool needsPin(const UserProfile &profile);

    QString profileId() const { return m_profile ? m_profile->id : QString(); }
    void setProfileId(const QString &id);
    void setProfile(const UserProfile &profile);
    QString name() const { return m_profile ? m_profile->name : QString(); }
    QString glyph() const;
    QColor avatarColor() const;
    QString error() const { return m_error; }
    QString resetError() const { return m_resetError; }
    QString resetLine() const { return m_resetLine; }
    bool resetBusy() const { return m_resetBusy; }

    Q_INVOKABLE void submit(const QString &typed);
    QCoro::Task<void> submitTask(QString typed);
    // The reset dialog opens: reads the account's address once for its line.
    Q_INVOKABLE void openReset();
    Q_INVOKABLE void submitReset(const QString &typed);
    QCoro::Task<void> submitResetTask(QString typed);

signals:
    void profileChanged();
    void errorChanged();
    void resetChanged();
    void clearField();
    void clearResetField();
    // The PIN dialog closes with true.
    void granted();
    // The reset dialog closes with true (the PIN dialog then closes with true as well).
    void resetDone();
    // kind: "success", "error" or "info".
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void attachContext();

    bool m_fromContext = false;
    Services m_services;
    std::optional<UserProfile> m_profile;
    QString m_pendingId;
    QString m_error;
    QString m_resetError;
    QString m_resetLine;
    std::optional<QString> m_resetEmail;
    bool m_resetBusy = false;
    Guard::Source m_guards{this};
};
