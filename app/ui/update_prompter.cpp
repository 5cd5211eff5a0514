/*
 * Runs the update check for a page and owns the dialog that may follow. Route signals keep track
 * of the dashboard page and whether it is on top; its push schedules a delayed check, while a
 * manual check starts at once. Both give the update service a Screen, through which results come
 * back as toasts, a dialog or an opened address. The Screen holds the prompter and the page
 * through QPointer, so it can outlive both.
 */
#include "ui/update_prompter.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "system/update_service.h"
#include "ui/route_observer.h"
#include "widgets/dialogs/update_dialog_model.h"
#include "widgets/toast_service.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqml.h>

using namespace Qt::StringLiterals;

// The dashboard page as the update service's calling screen.
class UpdatePrompter::Screen : public UpdateScreen {
public:
    Screen(UpdatePrompter &prompter, QPointer<QObject> page, bool manual = false)
        : m_prompter(&prompter), m_page(std::move(page)), m_manual(manual)
    {
    }

    // The dashboard's check counts while the dashboard is on top; a manual one while the
    // page that asked for it exists.
    bool isShown() const override
    {
        if (!m_prompter)
            return false;
        return m_manual ? !m_page.isNull() : m_prompter->isShown(m_page);
    }
    void showToast(NoticeKind kind, const QString &title, const QString &message) override
    {
        if (!m_prompter)
            return;
        ToastService &toasts = m_prompter->m_toasts;
        switch (kind) {
        case NoticeKind::success:
            toasts.showSuccess(m_page, title, message);
            break;
        case NoticeKind::error:
            toasts.showError(m_page, title, message);
            break;
        default:
            toasts.showInfo(m_page, title, message);
            break;
        }
    }
    void showUpdateDialog(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> onUpdate) override
    {
        if (m_prompter)
            m_prompter->showDialog(currentVersion, info, std::move(onUpdate), m_self.lock());
    }
    bool openExternal(const QString &url) override { return m_prompter && m_prompter->m_opener(url); }

    // Weak, because a strong pointer to itself would keep the screen alive for good.
    // showUpdateDialog locks it to give the dialog a share in the screen.
    std::weak_ptr<UpdateScreen> m_self;

private:
    QPointer<UpdatePrompter> m_prompter;
    QPointer<QObject> m_page;
    bool m_manual = false;
};

UpdatePrompter::UpdatePrompter(UpdateService &updates, Scheduler &scheduler, RouteObserver &routes, ToastService &toasts,
                               QObject *parent)
    : QObject(parent), m_updates(updates), m_scheduler(scheduler), m_toasts(toasts),
      m_opener([](const QString &url) { return QDesktopServices::openUrl(QUrl(url)); }),
      m_isDashboard([](QObject *page) {
          const QQmlContext *context = page ? qmlContext(page) : nullptr;
          return context && context->baseUrl().path().endsWith(u"/screens/dashboard/MainDashboard.qml"_s);
      })
{
    connect(&routes, &RouteObserver::didPush, this, &UpdatePrompter::onPushed);
    connect(&routes, &RouteObserver::didPushNext, this, [this](QObject *page) {
        if (page == m_dashboard)
            m_dashboardOnTop = false;
    });
    // Uncovering restores the flag but schedules nothing: a check that came due while the
    // dashboard was covered is not made up for.
    connect(&routes, &RouteObserver::didPopNext, this, [this](QObject *page) {
        if (page == m_dashboard)
            m_dashboardOnTop = true;
    });
    connect(&routes, &RouteObserver::didPop, this, [this](QObject *page) {
        if (page == m_dashboard) {
            m_dashboard.clear();
            m_dashboardOnTop = false;
        }
    });
}

UpdatePrompter::~UpdatePrompter() = default;

// The null test comes first, since a destroyed page would otherwise equal an empty m_dashboard.
bool UpdatePrompter::isShown(const QObject *page) const { return page && page == m_dashboard && m_dashboardOnTop; }

void UpdatePrompter::onPushed(QObject *page)
{
    if (!m_isDashboard(page))
        return;
    // Each dashboard page checks once, when its start has had time to settle.
    m_dashboard = page;
    m_dashboardOnTop = true;
    // The page may be destroyed during the delay; the pointer is then null and check returns
    // early.
    QPointer<QObject> target(page);
    m_scheduler.singleShot(kCheckDelayMs, this, [this, target] { check(target); });
}

void UpdatePrompter::check(QPointer<QObject> page)
{
    // Only the state at this moment counts: a dashboard covered at 3 s and uncovered at 3.5 s is
    // still checked at 4 s, one covered until 5 s is not.
    if (!isShown(page))
        return;
    auto screen = std::make_shared<Screen>(*this, page);
    // Set before the check starts, or showUpdateDialog would pass on a null screen and nothing
    // would tie its life to the dialog.
    screen->m_self = screen;
    startDetached(m_updates.checkForUpdates(screen, false), u"[UpdateService] "_s);
}

void UpdatePrompter::checkManually(QObject *page)
{
    if (!page)
        return;
    auto screen = std::make_shared<Screen>(*this, QPointer<QObject>(page), true);
    screen->m_self = screen;
    startDetached(m_updates.checkForUpdates(screen, true), u"[UpdateService] "_s);
}

void UpdatePrompter::showDialog(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> onUpdate,
                                std::shared_ptr<UpdateScreen> screen)
{
    // A newer result replaces the dialog. The old model's openChanged is ignored from then on,
    // because m_dialog no longer points to it.
    if (m_dialog)
        m_dialog->deleteLater();
    m_dialog = new UpdateDialogModel(this);
    m_dialog->show(currentVersion, info, std::move(onUpdate));
    UpdateDialogModel *shown = m_dialog;
    // The update button's action reaches the screen after the dialog has closed: the
    // screen lives as long as the dialog's model.
    connect(shown, &QObject::destroyed, this, [screen = std::move(screen)] {});
    connect(shown, &UpdateDialogModel::openChanged, this, [this, shown] {
        if (shown->isOpen() || m_dialog != shown)
            return;
        // Cleared before dialogChanged, so readers of the property get null. Deletion is deferred
        // because the model is still emitting openChanged here.
        m_dialog = nullptr;
        shown->deleteLater();
        emit dialogChanged();
    });
    emit dialogChanged();
}
