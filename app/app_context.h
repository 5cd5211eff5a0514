#pragma once

#include <QObject>
#include <memory>
#include <QtQml/qqmlregistration.h>

class BackendClient;
class Box;
class DeviceGuardService;
class Navigator;
class ProfileNotifier;
class ProfilesListNotifier;
class QJSEngine;
class QQmlEngine;
class Scheduler;
class SettingsNotifier;

// The provider container: owns the notifiers and services the views and view-models
// share, for the life of the application. Start-up builds one once the boxes are open,
// before the root view starts; each test builds its own. The navigator and the backend
// client come from start-up, which makes them earlier for the handlers that can run before
// the boxes are open. QML reads it as the singleton `AppContext`.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/navigator.h")
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)

public:
    struct Parts {
        std::shared_ptr<Box> settings;  // the open `settings` box
        std::shared_ptr<Box> playlists; // the open `playlists` box
        Navigator *navigator = nullptr;
        BackendClient *backend = nullptr; // none: nobody ever signs in
        Scheduler *scheduler = nullptr;   // the system scheduler when none
    };

    explicit AppContext(Parts parts, QObject *parent = nullptr);
    ~AppContext() override;

    // The context of the running application (the last one built and not yet destroyed).
    static AppContext *instance();
    static AppContext *create(QQmlEngine *, QJSEngine *);

    Navigator *navigator() const;
    BackendClient *backend() const;
    Scheduler &scheduler() const;
    const std::shared_ptr<Box> &settingsBox() const;
    bool tvMode() const;

    SettingsNotifier &settings() const;
    ProfileNotifier &profile() const;
    ProfilesListNotifier &profilesList() const;
    DeviceGuardService &deviceGuard() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
