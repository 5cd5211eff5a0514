#pragma once

#include "platform/async/guard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class SettingsNotifier;

// The advanced entries of both settings screens: the user agent sent with stream requests,
// the programme-guide (XMLTV) addresses, and the restore's outcome. What is typed is made safe
// before it is stored: the user agent goes into request headers and the stream proxy's
// address, so it loses control characters and is cut to 256 characters; a guide address must
// be http or https, and one already listed is reported rather than added twice.
class AdvancedSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString userAgent READ userAgent NOTIFY userAgentChanged)
    Q_PROPERTY(QStringList guideAddresses READ guideAddresses NOTIFY guideAddressesChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    // Whether back up and restore can run here (the screen gave its dialogs).
    Q_PROPERTY(bool backupAvailable READ backupAvailable NOTIFY backupAvailableChanged)

public:
    struct Services {
        SettingsNotifier *settings = nullptr;
        // Runs the restore with its dialogs: true restored, false failed, none cancelled.
        std::function<QCoro::Task<std::optional<bool>>()> restore;
        // Runs the back-up with its dialogs and share sheet; it reports its own failures.
        std::function<QCoro::Task<void>()> backUp;
        // Asks the catalogue to load again (after a restore).
        std::function<QCoro::Task<void>()> refreshCatalogue;
    };
    static Services servicesFor(AppContext &context);

    explicit AdvancedSettingsModel(QObject *parent = nullptr);
    explicit AdvancedSettingsModel(Services services, QObject *parent = nullptr);
    ~AdvancedSettingsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString userAgent() const;
    QStringList guideAddresses() const;
    bool restoring() const { return m_restoring; }
    bool backupAvailable() const { return bool(m_services.restore) && bool(m_services.backUp); }

    // Stores the typed user agent in its safe form (blank: the default one).
    Q_INVOKABLE void saveUserAgent(const QString &typed);
    // Adds a typed guide address. True when the add field should be emptied: the address was
    // added or is listed already; an address that is not http or https stays in the field
    // with an error, and a blank field does nothing.
    Q_INVOKABLE bool addGuideAddress(const QString &typed);
    Q_INVOKABLE void removeGuideAddress(const QString &address);

    // The back-up and restore of the screen's dialogs.
    void setBackupFlows(std::function<QCoro::Task<void>()> backUp,
                        std::function<QCoro::Task<std::optional<bool>>()> restore);
    Q_INVOKABLE void backUp();
    Q_INVOKABLE void restore();
    // The restore, awaitable (tests; `restore` starts it). A success reloads the settings
    // from their box and asks the catalogue to refresh; a cancel shows nothing.
    QCoro::Task<void> runRestore();

signals:
    void userAgentChanged();
    void guideAddressesChanged();
    void restoringChanged();
    void backupAvailableChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void adoptServices();

    Services m_services;
    bool m_fromContext = false;
    bool m_restoring = false;
    QString m_shownUserAgent;
    QStringList m_shownAddresses;
    Guard::Source m_guards{this};
};
