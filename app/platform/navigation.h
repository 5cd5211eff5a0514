#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

// What services ask of the application's navigator, without the views behind it: the UI
// library's `Navigator` drives the page stack, tests may stand in for it.
class Navigation {
public:
    static constexpr auto kAuthGatePage = "qrc:/qt/qml/Tivalo/screens/account/AuthGate.qml";
    static constexpr auto kResetPasswordPage = "qrc:/qt/qml/Tivalo/screens/account/ResetPasswordScreen.qml";

    virtual ~Navigation() = default;

    // Whether the page stack is there; until then nothing can be shown.
    virtual bool exists() const = 0;
    // The page stack itself, as the context of toasts of handlers without a screen; null
    // while it does not exist.
    virtual QObject *toastContext() const = 0;
    // Does nothing, and answers false, while the navigator does not exist.
    virtual bool push(const QString &page, const QVariantMap &properties = {}) = 0;
    // Replaces the whole page stack by a new auth gate.
    virtual void resetToAuthGate() = 0;
    // Loads and compiles `page` ahead of its first push, where there is a page stack to load
    // it for; nothing is shown. Without one, nothing happens.
    virtual void prepare(const QString &page) { (void)page; }
};
