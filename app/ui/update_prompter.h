#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

struct AppUpdateInfo;
class RouteObserver;
class Scheduler;
class ToastService;
class UpdateDialogModel;
class UpdateScreen;
class UpdateService;

// The automatic update check of the main dashboard and the update dialog over the whole
// application. 4 s after a dashboard page has come onto the page stack, while it is still
// the page on top, the update service checks the newest release; when it offers one,
// `dialog` holds the dialog's model until the dialog closes. A forced update never closes,
// so the application stays locked behind it.
class UpdatePrompter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the update prompter belongs to the application")
    Q_MOC_INCLUDE("widgets/dialogs/update_dialog_model.h")
    Q_PROPERTY(UpdateDialogModel *dialog READ dialog NOTIFY dialogChanged)

public:
    static constexpr qint64 kCheckDelayMs = 4000;
    // Opens an address in the external browser; false when nothing could open it.
    using UrlOpener = std::function<bool(const QString &url)>;
    // Whether a page of the stack is the main dashboard.
    using PageTest = std::function<bool(QObject *page)>;

    UpdatePrompter(UpdateService &updates, Scheduler &scheduler, RouteObserver &routes, ToastService &toasts,
                   QObject *parent = nullptr);
    ~UpdatePrompter() override;

    UpdateDialogModel *dialog() const { return m_dialog; }

    // Defaults: the system's URL handler; a page built from the dashboard's QML file.
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
    void setDashboardTest(PageTest test) { m_isDashboard = std::move(test); }

    // True while `page` is the dashboard page on top of the stack.
    bool isShown(const QObject *page) const;

    // The check a settings entry asks for: no 24-hour limit, its outcome reported as a toast
    // on `page` (up to date, no version, failure) or the same update dialog.
    Q_INVOKABLE void checkManually(QObject *page);

signals:
    void dialogChanged();

private:
    class Screen;
    void onPushed(QObject *page);
    void check(QPointer<QObject> page);
    void showDialog(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> onUpdate,
                    std::shared_ptr<UpdateScreen> screen);

    UpdateService &m_updates;
    Scheduler &m_scheduler;
    ToastService &m_toasts;
    UrlOpener m_opener;
    PageTest m_isDashboard;
    QPointer<QObject> m_dashboard; // the dashboard page on the stack, if any
    bool m_dashboardOnTop = false;
    UpdateDialogModel *m_dialog = nullptr;
};
