#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

class BackendClient;
class Box;

// Chooses the first screen: the sign-in screens, the profile picker of guest mode, or,
// for a signed-in user, the device gate (followed by the first-sync gate and the picker).
// It decides anew on every auth event, from the backend client's current session and the
// settings flag `guest_mode`. A build without a configured backend always runs as a guest.
class AuthGateModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Page page READ page NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)

public:
    enum class Page { Login, TvLogin, ProfilePicker, SignedIn };
    Q_ENUM(Page)

    // From the context of the engine that creates it, once it is complete.
    explicit AuthGateModel(QObject *parent = nullptr);
    AuthGateModel(BackendClient *backend, std::shared_ptr<Box> settings, std::function<bool()> tvMode,
                  QObject *parent = nullptr);
    ~AuthGateModel() override;

    Page page() const { return m_page; }
    // The signed-in user's id on `SignedIn`; it names the user's own device and sync gates.
    QString userId() const { return m_userId; }

    static Page decide(bool hasSession, bool guestMode, bool tvMode);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void attach(BackendClient *backend, std::shared_ptr<Box> settings, std::function<bool()> tvMode);
    void rebuild();

    bool m_fromContext = false;

    QPointer<BackendClient> m_backend;
    std::shared_ptr<Box> m_settings;
    std::function<bool()> m_tvMode;
    Page m_page = Page::Login;
    QString m_userId;
};
