#pragma once

#include "platform/async/guard.h"
#include "storage/cloud_sync_trigger.h"
#include "widgets/choice_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class BackendClient;
class Box;
class Clock;
class SettingsNotifier;

// The playlist refresh interval with its refresh-now action and the cloud sync status with
// its sync-now action, as both settings screens show them. The texts follow the settings
// state (a changed interval redraws its label, nothing else), and every action tells the
// truth: "synced" only when the push and the pull both went through, and only then is the
// last sync stamped; the refresh's toast follows the catalogue's error state.
class PlaylistSyncModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "Last: <how long ago>", or the sign-in prompt while nobody is signed in.
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY textsChanged)
    Q_PROPERTY(QString lastUpdateText READ lastUpdateText NOTIFY textsChanged)
    Q_PROPERTY(int updateIntervalHours READ updateIntervalHours NOTIFY intervalChanged)
    Q_PROPERTY(QString updateIntervalLabel READ updateIntervalLabel NOTIFY intervalChanged)
    Q_PROPERTY(ChoiceListModel *intervalChoices READ intervalChoices CONSTANT)

public:
    struct Services {
        std::function<QCoro::Task<SyncOutcome>()> pushToCloud;
        std::function<QCoro::Task<SyncOutcome>(bool full)> pullFromCloud;
        std::function<QCoro::Task<void>()> forceRefresh;
        // The catalogue's error after a load; none when it loaded.
        std::function<std::optional<QString>()> catalogueError;
        std::function<bool()> signedIn;
        // Its auth events redraw the sync status (signed in or not); may be null.
        BackendClient *authEvents = nullptr;
        std::shared_ptr<Box> settingsBox;
        SettingsNotifier *settings = nullptr;
        const Clock *clock = nullptr;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };
    static Services servicesFor(AppContext &context);

    // From the context of the engine that creates it, once it is complete.
    explicit PlaylistSyncModel(QObject *parent = nullptr);
    explicit PlaylistSyncModel(Services services, QObject *parent = nullptr);
    ~PlaylistSyncModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString syncStatus() const;
    QString lastUpdateText() const;
    int updateIntervalHours() const;
    QString updateIntervalLabel() const;
    ChoiceListModel *intervalChoices() const { return m_choices; }

    Q_INVOKABLE void chooseInterval(int hours);
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void refreshNow();
    // The relative texts age: the screen asks again when it shows them anew.
    Q_INVOKABLE void refreshTexts() { emit textsChanged(); }

    // The actions themselves, awaitable (tests; the invokables start them). Both keep going
    // when the screen closes meanwhile: the sync still stamps its time, no toast is shown.
    QCoro::Task<void> runSyncNow();
    QCoro::Task<void> runRefreshNow();

signals:
    void textsChanged();
    void intervalChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void adoptServices();

    Services m_services;
    ChoiceListModel *m_choices;
    bool m_fromContext = false;
    Guard::Source m_guards{this};
};
