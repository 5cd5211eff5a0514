#pragma once

#include "platform/async/guard.h"
#include "platform/async/pending_answer.h"
#include "profiles/profile.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ParentalPin;
class ProfileNotifier;
class ProfilesListNotifier;
class SettingsNotifier;

// The editor of one profile: name, avatar, kid or adult, the two locks with their PIN, the
// playlist; and deleting the profile. Nothing is stored before `save` or a confirmed
// deletion. Lifting a restriction (the parental lock, the kid kind) or deleting a
// restricted profile needs the device's parental PIN when one is set.
class ProfileEditModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY loaded)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY changed)
    Q_PROPERTY(bool isKid READ isKid WRITE setKid NOTIFY changed)
    Q_PROPERTY(bool isProfileLocked READ isProfileLocked WRITE setProfileLocked NOTIFY changed)
    Q_PROPERTY(bool isParentalLocked READ isParentalLocked WRITE setParentalLocked NOTIFY changed)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(bool showPin READ showPin NOTIFY changed)
    Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY changed)

public:
    struct Services {
        ProfilesListNotifier *profiles = nullptr;
        ProfileNotifier *profile = nullptr;
        SettingsNotifier *settings = nullptr;
        std::shared_ptr<ParentalPin> parentalPin; // none: no parental gate
    };

    explicit ProfileEditModel(QObject *parent = nullptr);
    explicit ProfileEditModel(Services services, QObject *parent = nullptr);
    ~ProfileEditModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString profileId() const { return m_original ? m_original->id : QString(); }
    void setProfileId(const QString &id);
    void setProfile(const UserProfile &profile);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QString glyph() const;
    QColor avatarColor() const;
    bool isKid() const { return m_kid; }
    void setKid(bool kid);
    bool isProfileLocked() const { return m_profileLocked; }
    void setProfileLocked(bool locked);
    bool isParentalLocked() const { return m_parentalLocked; }
    void setParentalLocked(bool locked);
    QString pin() const { return m_pin; }
    void setPin(const QString &pin);
    bool showPin() const { return m_profileLocked || m_parentalLocked; }
    QString playlistId() const { return m_playlistId.value_or(QString()); }
    void setPlaylistId(const QString &id);

    // The profile the form would store; none while the form cannot be saved (an empty name,
    // or a lock without a typed or stored PIN).
    std::optional<UserProfile> edited() const;

    Q_INVOKABLE void save();
    QCoro::Task<void> saveTask();
    // The user confirmed the deletion.
    Q_INVOKABLE void deleteProfile();
    QCoro::Task<void> deleteTask();
    Q_INVOKABLE void answerParentalPin(bool granted) { m_parentalPin.answer(granted); }

signals:
    void loaded();
    void changed();
    void parentalPinRequested();
    // The screen closes; `currentDeleted`: the current profile is gone, back to the picker.
    void closeRequested(bool currentDeleted);
    // Storing failed; the editor stays open with what was typed.
    void failed(const QString &title, const QString &message);

private:
    QCoro::Task<bool> passParentalGate(bool needed);
    void fail(const std::exception &error);

    bool m_fromContext = false;
    QString m_pendingId;
    Services m_services;
    std::optional<UserProfile> m_original;
    QString m_name;
    QString m_avatarId;
    bool m_kid = false;
    bool m_profileLocked = false;
    bool m_parentalLocked = false;
    QString m_pin;
    std::optional<QString> m_playlistId;
    bool m_busy = false;
    PendingAnswer m_parentalPin;
    Guard::Source m_guards{this};
};
