#pragma once

#include "system/core_context.h"

#include <QObject>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

class AuthHandlers;
class BrandClock;
class BackendClient;
class Box;
class ChannelNotifier;
class DeviceGuardService;
class Navigator;
class PlayerLauncher;
class ProgramGuide;
class ProfileNotifier;
class ProfilesListNotifier;
class QJSEngine;
class QQmlEngine;
class Scheduler;
class SettingsNotifier;
class StartupSequence;
class Theme;
class ToastService;
class UpdatePrompter;

// The composition root: builds every service of the application in dependency order, owns
// them for its life and destroys them in reverse order. The GUI-free ones live in its
// `CoreContext`; the navigator and the start-up pieces are the views' side. `appMain`
// builds one and deletes it when the application quits; each test builds its own. The
// notifiers over the user's boxes are built once the boxes are open (`openUserState`).
// QML reads it as the singleton `AppContext` of the engine it was attached to.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/navigator.h")
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_MOC_INCLUDE("ui/player_launcher.h")
    Q_PROPERTY(PlayerLauncher *playerLauncher READ playerLauncher CONSTANT)
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)
    Q_MOC_INCLUDE("ui/update_prompter.h")
    Q_PROPERTY(UpdatePrompter *updatePrompter READ updatePrompter CONSTANT)
    // The launch intro is laid over the window: the pages under it are left out of its frames.
    Q_PROPERTY(bool launchIntroShowing READ launchIntroShowing NOTIFY launchIntroShowingChanged)

public:
    explicit AppContext(CoreContext::Config config, QObject *parent = nullptr);
    ~AppContext() override;

    // The context attached to the engine that created `object` (a view-model QML builds
    // with its default constructor); null outside such an engine. Valid from the object's
    // componentComplete on.
    static AppContext *of(const QObject *object);
    // The context attached to `engine`; null when none is.
    static AppContext *attachedTo(const QQmlEngine *engine);

    // QML of `engine` sees this context as its `AppContext` singleton.
    void attachTo(QQmlEngine &engine);
    static AppContext *create(QQmlEngine *engine, QJSEngine *);

    CoreContext &core() const;
    Navigator *navigator() const;
    // Opens player screens (one at a time, never twice from a double press).
    PlayerLauncher *playerLauncher() const;
    // The guide the player asks for a live channel's now and next: the core's guide unless
    // set otherwise; null: none (the player then shows no programme). Not owned.
    const ProgramGuide *programGuide() const;
    void setProgramGuide(const ProgramGuide *guide);
    BackendClient *backend() const;
    Scheduler &scheduler() const;
    bool tvMode() const;
    // The views' shared objects, QML's `Theme`, `ToastService` and `BrandClock` singletons.
    Theme &theme() const;
    ToastService &toasts() const;
    BrandClock &brandClock() const;
    // The dashboard's automatic update check and the update dialog over every page.
    UpdatePrompter *updatePrompter() const;
    // When the last launch intro started (monotonic ms): a repeat soon after is refused.
    std::optional<qint64> &lastIntroStart() const;
    // Whether the profile picker has opened the automatic profile in this process.
    bool &autoProfileHandled() const;
    bool launchIntroShowing() const;
    void setLaunchIntroShowing(bool showing);

    // Builds the notifiers over the open `settings` and `playlists` boxes of the box store.
    // Once, after start-up opened the boxes.
    void openUserState();
    bool hasUserState() const;
    const std::shared_ptr<Box> &settingsBox() const;
    SettingsNotifier &settings() const;
    ProfileNotifier &profile() const;
    ProfilesListNotifier &profilesList() const;
    DeviceGuardService &deviceGuard() const;

    // The catalogue notifier, built on first use after the user state is open; building it
    // starts its fast boot from the snapshot files.
    ChannelNotifier &channels() const;
    // Discards the catalogue notifier (sign-out and wipe); the next use builds a fresh one.
    // The discarded one lives on until the pages on the navigator's stack at that moment,
    // whose view-models read it, are destroyed.
    void invalidateChannels();

    // The pieces start-up builds around the context, owned by it from then on.
    void adoptAuthHandlers(std::unique_ptr<AuthHandlers> handlers);
    AuthHandlers *authHandlers() const;
    void adoptStartup(std::unique_ptr<StartupSequence> startup);

    // The application is quitting: waits for the workers, finishes every queued box write
    // and closes the boxes. The owner then deletes the context, which
    // destroys the rest in reverse order of building. Idempotent.
    void shutdown();

signals:
    void launchIntroShowingChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
