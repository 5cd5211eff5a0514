#pragma once

#include "profiles/profile.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class CloudSyncTrigger;
class SettingsNotifier;

// The current profile. Every process starts without one; selecting a profile stores it in
// the settings key `current_profile` and makes its playlist the active playlist.
class ProfileNotifier : public QObject {
    Q_OBJECT
public:
    // `cloudSync` is pushed to and pulled from after a profile change; none: no sync.
    ProfileNotifier(std::shared_ptr<Box> settings, std::shared_ptr<Box> playlists, SettingsNotifier &settingsNotifier,
                    CloudSyncTrigger *cloudSync = nullptr, QObject *parent = nullptr);
    ~ProfileNotifier() override;

    const std::optional<UserProfile> &state() const;

    // Hashes a plain PIN, stores and publishes the profile, then activates its playlist
    // entry (a failure there leaves the previous playlist active). The cloud push and pull
    // that follow are not awaited.
    QCoro::Task<void> selectProfile(UserProfile profile);
    // Deletes `current_profile` and publishes none.
    QCoro::Task<void> clearProfile();

signals:
    void stateChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// All profiles in stored order, following the settings key `profiles`, also when a cloud
// pull, restore or sign-out writes it. Entries that do not decode (say, from a newer
// version) are not shown but are kept and written back untouched.
class ProfilesListNotifier : public QObject {
    Q_OBJECT
public:
    // `cloudSync` is pushed to after the list changes; none: no sync.
    explicit ProfilesListNotifier(std::shared_ptr<Box> settings, CloudSyncTrigger *cloudSync = nullptr,
                                  QObject *parent = nullptr);
    ~ProfilesListNotifier() override;

    const QList<UserProfile> &state() const;
    // The first profile with that id.
    std::optional<UserProfile> find(const QString &id) const;

    // Each publishes the new list, then stores it and completes when it is written, then
    // starts a cloud push. Add and update hash a plain PIN first.
    QCoro::Task<void> addProfile(UserProfile profile);
    QCoro::Task<void> updateProfile(UserProfile profile); // replaces every entry with its id
    QCoro::Task<void> deleteProfile(QString id);          // removes every entry with that id

signals:
    void stateChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
