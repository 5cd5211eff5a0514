#pragma once

#include "platform/async/guard.h"
#include "platform/async/pending_answer.h"
#include "platform/value_list_model.h"
#include "profiles/profile.h"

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
class ProfileNotifier;
class ProfilesListNotifier;
class Scheduler;
class SettingsNotifier;

// "Who's watching?": the profiles in stored order, an add card while fewer than five exist,
// and an edit mode in which a tap opens the profile editor. Opening a profile passes its
// PIN gate, makes sure it has a playlist on this device (through the setup screen when
// not), makes it current, lets the catalogue follow, and asks for the dashboard.
// Dialogs and pages are the view's: the model asks for them by signal and waits for the
// view's `answer...` call.
class ProfileSelectionModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // One row per profile: the roles of UserProfile's fields, then glyph (the avatar's glyph as
    // text in Theme.avatarFont), avatarColor (the avatar's colour) and showsLock (a PIN
    // guards it).
    Q_PROPERTY(ValueListModelBase *profiles READ profiles CONSTANT)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY profilesChanged)
    Q_PROPERTY(bool isEditMode READ isEditMode WRITE setEditMode NOTIFY editModeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString selectedProfileId READ selectedProfileId NOTIFY loadingChanged)
    Q_PROPERTY(bool showSyncing READ showSyncing NOTIFY profilesChanged)
    // The back arrow leads to the sign-in flow, or back to the settings the picker was opened
    // from to manage profiles; at the root of a build without an account service it leads
    // nowhere, and the arrow is not shown.
    Q_PROPERTY(bool backAvailable READ backAvailable NOTIFY profilesChanged)
    // The view sets it: the picker is a page pushed over another one (the settings, the
    // dashboard), not the root of the page stack or a gate's child.
    Q_PROPERTY(bool pushed READ pushed WRITE setPushed NOTIFY profilesChanged)

public:
    static constexpr int kMaxProfiles = 5;
    static constexpr qint64 kChoiceAnimationMs = 180;

    struct Services {
        ProfilesListNotifier *profiles = nullptr;
        ProfileNotifier *profile = nullptr;
        SettingsNotifier *settings = nullptr;
        std::shared_ptr<Box> settingsBox;
        std::shared_ptr<Box> playlists;
        std::shared_ptr<ParentalPin> parentalPin; // none: no parental gate
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        QString playlistsFolder;
        // Set once the automatic profile has been opened; kept for the process's life.
        bool *autoProfileHandled = nullptr;
        // The catalogue follows the newly current profile (reloads on a changed source).
        std::function<QCoro::Task<void>()> refreshCatalogue{};
        std::function<void()> forceTrendingUpdate{};
        std::function<QCoro::Task<void>()> signOut{};
        // Pushes what is pending first; true when signing out now would lose local changes
        // (the push failed, offline): the user is asked before the sign-out.
        std::function<QCoro::Task<bool>()> signOutLosesChanges{};
        // Whether there is a sign-in flow to go back to (an account service is set up).
        bool signInOffered = false;
        // Whether a cloud pull runs (the syncing page while no profile exists).
        std::function<bool()> isSyncing{};
    };

    // From the context of the engine that creates it, once it is complete.
    explicit ProfileSelectionModel(QObject *parent = nullptr);
    ProfileSelectionModel(Services services, bool startInEditMode, QObject *parent = nullptr);
    ~ProfileSelectionModel() override;

    void classBegin() override {}
    void componentComplete() override;

    ValueListModelBase *profiles() const { return m_list; }
    bool canAdd() const;
    bool backAvailable() const { return m_services.signInOffered || managingFromSettings(); }
    bool pushed() const { return m_pushed; }
    void setPushed(bool pushed);
    bool isEditMode() const { return m_editMode; }
    void setEditMode(bool editMode);
    bool isLoading() const { return m_loading; }
    QString selectedProfileId() const { return m_selectedId.value_or(QString()); }
    bool showSyncing() const;

    // Once the first frame is shown: the automatic profile opens (at most once per process).
    Q_INVOKABLE void start();
    QCoro::Task<void> startTask();

    Q_INVOKABLE void tap(const QString &profileId);
    QCoro::Task<void> tapTask(QString profileId);

    // The add dialog opens: the avatar it starts with, from the time of opening.
    Q_INVOKABLE QString newAvatarId() const;
    // The add dialog's "Add": reports a missing playlist, then an empty name; a parental PIN,
    // when set, is asked before the profile is created. `addAccepted` closes the dialog.
    Q_INVOKABLE void add(const QString &name, const QString &playlistId, const QString &avatarId);
    QCoro::Task<void> addTask(QString name, QString playlistId, QString avatarId);

    // The back arrow: opened from the settings to manage profiles, it returns there;
    // otherwise a guest leaves guest mode, an account signs out, and then the auth gate.
    Q_INVOKABLE void back();
    QCoro::Task<void> backTask();
    // The edit toggle: DONE on a picker opened from the settings to manage profiles returns
    // there (its profiles are edited, nothing is to be opened); otherwise it flips the mode.
    Q_INVOKABLE void toggleEditMode();
    // The remote's Back (or Escape): a pushed picker is popped, as every pushed page is.
    // Answers whether the key was taken; at the root it is not.
    Q_INVOKABLE bool backKey();

    // The view's answers to the model's requests.
    Q_INVOKABLE void answerProfilePin(bool granted) { m_profilePin.answer(granted); }
    Q_INVOKABLE void answerParentalPin(bool granted) { m_parentalPin.answer(granted); }
    // "Sign out anyway" (true) or cancel (false) to the unsynced-changes question.
    Q_INVOKABLE void answerSignOutQuestion(bool signOut) { m_signOutQuestion.answer(signOut); }
    // The setup screen closed with the id of the saved entry; empty: left without one.
    Q_INVOKABLE void answerSetup(const QString &playlistId);
    // The cloud pull began or ended.
    Q_INVOKABLE void syncingChanged() { emit profilesChanged(); }

signals:
    void profilesChanged();
    void editModeChanged();
    void loadingChanged();
    void profilePinRequested(const QString &profileId);
    void parentalPinRequested();
    void signOutQuestionRequested();
    void setupRequested();
    void editRequested(const QString &profileId);
    void addAccepted();
    void dashboardRequested();
    void authGateRequested();
    // Back to the page the picker was pushed over.
    void popRequested();
    // kind: "success", "error" or "info".
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void attach();
    void showProfiles();
    std::optional<UserProfile> profileById(const QString &id) const;
    bool hasPlaylistOnDevice(const UserProfile &profile) const;
    QCoro::Task<void> selectAndLoad(UserProfile profile);
    void setLoading(bool loading, std::optional<QString> selected);
    // Pushed by the settings' Manage Profiles, which opens the picker in edit mode.
    bool managingFromSettings() const { return m_pushed && m_startedInEditMode; }

    bool m_fromContext = false;
    bool m_startedInEditMode = false;
    Services m_services;
    ValueListModel<UserProfile> *m_list; // a child
    bool m_editMode = false;
    bool m_pushed = false;
    bool m_loading = false;
    std::optional<QString> m_selectedId;
    PendingAnswer m_profilePin;
    PendingAnswer m_parentalPin;
    PendingAnswer m_signOutQuestion;
    PendingAnswer m_setup;
    QString m_setupResult;
    Guard::Source m_guards{this};
};
