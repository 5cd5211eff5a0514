#pragma once

#include <QString>

// How a toast looks: the toast layer's three kinds.
enum class NoticeKind { success, error, info };

// The screen that started a flow (a backup, an update check), as the flow sees it: whether
// it is still shown, and its toasts. The views implement it; tests give a fake.
class CallingScreen {
public:
    virtual ~CallingScreen() = default;
    virtual bool isShown() const = 0;
    virtual void showToast(NoticeKind kind, const QString &title, const QString &message) = 0;
};
