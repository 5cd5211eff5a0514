#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AppContext;
class Box;
class ProfileNotifier;

// What the sort and show/hide pages take from the application besides their own lists: the
// profile, the box of saved orders once open, a catalogue refresh after saving (not
// awaited), the success toast and the way back.
struct SortOrdersPageHooks {
    ProfileNotifier *profile = nullptr;
    std::function<Box *()> sortOrders;
    std::function<void()> refresh;
    std::function<void(const QString &title, const QString &message)> showSuccess;
    std::function<void()> close;
};

// Fills `hooks` from the application's context for the page model `owner`, and opens the
// box of saved orders in the background: `opened` gets it while `owner` lives, and
// `hooks.sortOrders` reads it through `box` from then on. `logPrefix` names the page in
// failure lines.
void wireSortOrdersPage(AppContext &context, QObject *owner, SortOrdersPageHooks &hooks,
                        const std::function<std::shared_ptr<Box> &()> &box, std::function<void()> opened,
                        const QString &logPrefix);
