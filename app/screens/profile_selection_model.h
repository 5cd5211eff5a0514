#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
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
    // Each entry: id, name, glyph (the avatar's glyph as text in Theme.avatarFont) and color
    // (the avatar's colour).
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY profilesChanged)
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

    QVariantList profiles() const;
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

    bool m_fromContext = false;
    QPointer<ProfilesListNotifier> m_profiles;
    const Clock &m_clock;
    bool m_editMode = false;
};
