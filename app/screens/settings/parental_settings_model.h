#pragma once

#include "platform/async/guard.h"
#include "widgets/choice_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class ParentalPin;
class ProfileNotifier;
class ProfilesListNotifier;
class SettingsNotifier;

// The profile tab of the desktop settings and the parental pane of the TV settings: the
// profile opened at start, the current profile's parental lock and the device's parental
// PIN. The PIN dialogs themselves (verify, create) are the views' own; this model decides
// what follows their answers. Every PIN typed here must be four ASCII digits, the same rule
// the PIN dialogs apply, so a stored PIN can always be typed again.
class ParentalSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString currentProfileText READ currentProfileText NOTIFY profileChanged)
    Q_PROPERTY(QString currentProfileId READ currentProfileId NOTIFY profileChanged)
    Q_PROPERTY(bool parentalLocked READ parentalLocked NOTIFY profileChanged)
    Q_PROPERTY(bool profileLocked READ profileLocked NOTIFY profileChanged)
    Q_PROPERTY(bool hasParentalPin READ hasParentalPin NOTIFY pinChanged)
    Q_PROPERTY(QString autoProfileLabel READ autoProfileLabel NOTIFY autoProfileChanged)
    Q_PROPERTY(ChoiceListModel *autoProfileChoices READ autoProfileChoices CONSTANT)
    // The TV lock picker: on (PIN required) or off, the profile's lock marked.
    Q_PROPERTY(ChoiceListModel *lockChoices READ lockChoices CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    struct Services {
        ProfileNotifier *profile = nullptr;
        ProfilesListNotifier *profiles = nullptr;
        SettingsNotifier *settings = nullptr;
        std::shared_ptr<ParentalPin> parentalPin;
        // Replaces every page by the profile picker.
        std::function<void()> openProfilePicker;
    };
    static Services servicesFor(AppContext &context);

    explicit ParentalSettingsModel(QObject *parent = nullptr);
    explicit ParentalSettingsModel(Services services, QObject *parent = nullptr);
    ~ParentalSettingsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool hasProfile() const;
    QString currentProfileText() const;
    QString currentProfileId() const;
    bool parentalLocked() const;
    bool profileLocked() const;
    bool hasParentalPin() const;
    QString autoProfileLabel() const;
    ChoiceListModel *autoProfileChoices() const { return m_autoProfile; }
    ChoiceListModel *lockChoices() const { return m_lock; }
    bool busy() const { return m_busy; }

    // The desktop parental sheet's Save with its switch and PIN field. True when the sheet
    // may close (saved); false with an error toast when the PIN is not acceptable.
    Q_INVOKABLE bool saveParentalSheet(bool lockOn, const QString &typedPin);
    QCoro::Task<bool> runSaveParentalSheet(bool lockOn, QString typedPin);

    // The TV lock choice, after the parental PIN was verified. Turning the lock on with no
    // parental PIN yet asks the view to create one first (`pinCreationNeeded`); the choice
    // is then applied by `applyParentalLock` only when the creation succeeded.
    Q_INVOKABLE void chooseParentalLock(bool on);
    Q_INVOKABLE void applyParentalLock(bool on);
    QCoro::Task<void> runApplyParentalLock(bool on);

    // Leaves the current profile (not waited for) and leaves the profile picker as the only page.
    Q_INVOKABLE void switchProfile();

    // The PIN changed from elsewhere (a dialog created or replaced it).
    Q_INVOKABLE void pinUpdated();

signals:
    void profileChanged();
    void pinChanged();
    void autoProfileChanged();
    void busyChanged();
    void pinCreationNeeded(bool lockOn);
    void parentalSheetSaved();
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void adoptServices();
    void followProfiles();
    void setBusy(bool busy);

    Services m_services;
    bool m_fromContext = false;
    bool m_busy = false;
    ChoiceListModel *m_autoProfile;
    ChoiceListModel *m_lock;
    Guard::Source m_guards{this};
};
