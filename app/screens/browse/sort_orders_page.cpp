#include "screens/browse/sort_orders_page.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "platform/async/async.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"

#include <QPointer>

void wireSortOrdersPage(AppContext &context, QObject *owner, SortOrdersPageHooks &hooks,
                        const std::function<std::shared_ptr<Box> &()> &box, std::function<void()> opened,
                        const QString &logPrefix)
{
    hooks.profile = &context.profile();
    QPointer<QObject> self(owner);
    hooks.sortOrders = [self, box]() -> Box * { return self ? box().get() : nullptr; };
    ChannelNotifier *channels = &context.channels();
    hooks.refresh = [channels, logPrefix] { startDetached(channels->refresh(), logPrefix); };
    QPointer<ToastService> toasts(&context.toasts());
    QPointer<Navigator> nav(context.navigator());
    hooks.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    hooks.close = [nav] {
        if (nav)
            nav->pop();
    };
    CoreContext *core = &context.core();
    startDetached(
        [](QPointer<QObject> self, CoreContext *core, std::function<std::shared_ptr<Box> &()> box,
           std::function<void()> opened) -> QCoro::Task<void> {
            auto opening = core->openBox(QString(Storage::Boxes::sortOrders.name));
            std::shared_ptr<Box> sortOrders = co_await std::move(opening);
            if (!self)
                co_return;
            box() = std::move(sortOrders);
            opened();
        }(self, core, box, std::move(opened)),
        logPrefix);
}
