#pragma once

#include "models/profile.h"
#include "models/value_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class Clock;
class ProfilesListNotifier;

// The profile picker's model, as far as the gates need it yet: the profiles of the
// profiles notifier in stored order, and adding one while fewer than five exist. Choosing,
// editing and locking profiles come with the profile screens.
class ProfileSelectionModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // One row per profile: the roles of UserProfile's fields, then glyph (the avatar's glyph as
    // text in Theme.avatarFont) and avatarColor (the avatar's colour).
    Q_PROPERTY(ValueListModelBase *profiles READ profiles CONSTANT)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY profilesChanged)
    Q_PROPERTY(bool isEditMode READ isEditMode WRITE setEditMode NOTIFY editModeChanged)

public:
    static constexpr int kMaxProfiles = 5;

    // From the context of the engine that creates it, once it is complete.
    explicit ProfileSelectionModel(QObject *parent = nullptr);
    ProfileSelectionModel(ProfilesListNotifier *profiles, const Clock &clock, QObject *parent = nullptr);
    ~ProfileSelectionModel() override;

    void classBegin() override {}
    void componentComplete() override;

    ValueListModelBase *profiles() const { return m_list; }
    bool canAdd() const;
    bool isEditMode() const { return m_editMode; }
    void setEditMode(bool editMode);

    // Adds an adult profile without locks or PIN, named by the trimmed `name`, with the
    // creation time in epoch milliseconds as its id. False, and nothing added, for an
    // empty name or when five profiles exist.
    Q_INVOKABLE bool addProfile(const QString &name);

signals:
    void profilesChanged();
    void editModeChanged();

private:
    void attach(ProfilesListNotifier *profiles);
    void showProfiles();

    bool m_fromContext = false;
    QPointer<ProfilesListNotifier> m_profiles;
    ValueListModel<UserProfile> *m_list; // a child
    const Clock &m_clock;
    bool m_editMode = false;
};
