/*
 * Connects a sorting page to the services it needs and runs its saves one at a time. A page built
 * with hooks loads as soon as QML completes it; one built without them looks for the application's
 * context, fills the hooks from it, opens the box in a detached task and only then loads. Work
 * that can outlast the page holds guarded pointers and checks them before touching the page again.
 */
#include "screens/browse/sort_orders_page.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

SortOrdersPage::SortOrdersPage(const QString &logPrefix, QObject *parent)
    : SortOrdersPage(SortOrdersPageHooks{}, logPrefix, parent)
{
    // Tells componentComplete() to look for the context; a page that was given hooks keeps them
    // instead.
    m_fromContext = true;
}

SortOrdersPage::SortOrdersPage(SortOrdersPageHooks hooks, const QString &logPrefix, QObject *parent)
    : QAbstractListModel(parent), m_hooks(std::move(hooks)), m_logPrefix(logPrefix)
{
}

SortOrdersPage::~SortOrdersPage() = default;

void SortOrdersPage::componentComplete()
{
    AppContext *context = m_fromContext ? AppContext::of(this) : nullptr;
    if (!context || !context->hasUserState()) {
        load();
        return;
    }
    takeContext(*context);
    fromContext(*context);
}

// The hooks of the application's context; the page shows once the box of saved orders is open.
void SortOrdersPage::fromContext(AppContext &context)
{
    m_hooks.profile = &context.profile();
    QPointer<SortOrdersPage> self(this);
    // Reads m_box at each call, so the hook starts to answer once the task below has stored the
    // box.
    m_hooks.sortOrders = [self]() -> Box * { return self ? self->m_box.get() : nullptr; };
    ChannelNotifier *channels = &context.channels();
    // Captures the notifier and the prefix rather than the page, because saveWith() may call this
    // after the page is gone.
    m_hooks.refresh = [channels, prefix = m_logPrefix] { startDetached(channels->refresh(), prefix); };
    QPointer<ToastService> toasts(&context.toasts());
    QPointer<Navigator> nav(context.navigator());
    m_hooks.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    m_hooks.close = [nav] {
        if (nav)
            nav->pop();
    };
    CoreContext *core = &context.core();
    // The page and the core are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    startDetached(
        [](QPointer<SortOrdersPage> self, CoreContext *core) -> QCoro::Task<void> {
            auto opening = core->openBox(QString(Storage::Boxes::sortOrders.name));
            std::shared_ptr<Box> sortOrders = co_await std::move(opening);
            if (!self)
                co_return;
            // Stored before load(), which reaches the box through sortOrders().
            self->m_box = std::move(sortOrders);
            self->load();
        }(self, core),
        m_logPrefix);
}

Box *SortOrdersPage::sortOrders() const { return m_hooks.sortOrders ? m_hooks.sortOrders() : nullptr; }

QString SortOrdersPage::profileId() const
{
    if (m_hooks.profile && m_hooks.profile->state())
        return m_hooks.profile->state()->id;
    return u"default"_s;
}

QCoro::Task<void> SortOrdersPage::saveWith(std::function<QCoro::Task<void>(Box &box)> write, QString successMessage)
{
    Box *box = sortOrders();
    // No suspension lies between this test and setting m_saving, so a second request cannot slip
    // in between.
    if (!box || m_saving)
        co_return;
    QPointer<SortOrdersPage> self(this);
    // The catalogue must follow what was written even when the page was closed meanwhile,
    // so its refresh is taken before the write rather than read off the page after it.
    const std::function<void()> refresh = m_hooks.refresh;
    m_saving = true;
    emit savingChanged();
    try {
        co_await write(*box);
    } catch (...) {
        // Nothing is said; the page stays open with the user's choices, to try again.
        if (self) {
            m_saving = false;
            emit savingChanged();
        }
        co_return;
    }
    if (refresh)
        refresh();
    // From here on members are used, which the refresh above did not need.
    if (!self)
        co_return;
    m_saving = false;
    emit savingChanged();
    if (m_hooks.showSuccess)
        m_hooks.showSuccess(l10n().success(), successMessage);
    if (m_hooks.close)
        m_hooks.close();
}
