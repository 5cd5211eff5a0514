#pragma once

#include "screens/tools/provider_account.h"

#include <QCborMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class Box;
class SettingsNotifier;

// The playlist provider's account as the settings show it (the desktop dialog, the TV
// card) and the removal of the active playlist. The account is asked with the credentials
// chosen by ProviderAccount::choose; they never leave this model except towards the
// provider. The desktop asks anew every time the dialog opens; TV keeps one request per
// server and user name, so rebuilding the pane or a new password alone asks nothing new.
class ProviderAccountModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "none" (no Xtream account), "loading", "failed" (no answer, or an empty one), "loaded".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY stateChanged)
    // {label, value} maps in display order, while loaded.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY stateChanged)

public:
    struct Services {
        std::function<ProviderAccount::Credentials()> credentials;
        // The account's `user_info`; none when the provider could not be asked or refused.
        std::function<QCoro::Task<std::optional<QCborMap>>(ProviderAccount::Credentials)> userInfo;
        // For removing the active playlist.
        std::function<std::optional<QString>()> currentPlaylistId;
        std::shared_ptr<Box> playlists;
        SettingsNotifier *settings = nullptr;
    };
    static Services servicesFor(AppContext &context);

    explicit ProviderAccountModel(QObject *parent = nullptr); // services from the engine's context
    explicit ProviderAccountModel(Services services, QObject *parent = nullptr);
    ~ProviderAccountModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString state() const { return m_state; }
    bool hasAccount() const { return !m_credentials.isEmpty(); }
    QVariantList rows() const { return m_rows; }

    // Desktop: the dialog opens, a new request starts (a running one's answer is dropped).
    Q_INVOKABLE void open();
    // TV: the card is built; a new request only when the server or user name changed.
    Q_INVOKABLE void refresh();

    // The active playlist's name for the removal question ("Active playlist" without one).
    Q_INVOKABLE QString activePlaylistName() const;
    // After the user confirmed: deletes the current profile's entry (when there is one),
    // clears the active playlist's settings, then asks for the profile picker.
    Q_INVOKABLE void removeActiveConfirmed();
    QCoro::Task<void> runRemoveActive();

    // The running request (tests).
    QCoro::Task<void> runRequest(ProviderAccount::Credentials credentials, quint64 generation);

signals:
    void stateChanged();
    void profilePickerRequested();

private:
    void start(bool reuse);
    void setState(const QString &state, const QVariantList &rows = {});

    Services m_services;
    bool m_fromContext = false;
    ProviderAccount::Credentials m_credentials;
    QString m_memoKey;
    quint64 m_generation = 0;
    QString m_state = QStringLiteral("none");
    QVariantList m_rows;
};
