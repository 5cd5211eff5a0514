/*
 * Drives the app model through window and application state changes and compares what its services
 * did, in order. A fake set of services writes a name into a shared string list, so one equality
 * check covers which calls ran, how often and in what sequence. Another test runs the real
 * services from a test context and reads the captured log instead. The last one changes the
 * process-wide language and checks that the model's locale and the toolkit's default move
 * together.
 */
#include "screens/start/tivalo_app_model.h"

#include "l10n/app_locale.h"
#include "platform/log.h"
#include "support/test_app_context.h"
#include "ui/app_lifecycle.h"

#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Takes the name by value, so the coroutine owns its copy. The task starts running when called, so
// the name is in the list even if the caller never awaits it.
QCoro::Task<void> note(QStringList *calls, QString name)
{
    calls->append(name);
    co_return;
}

// The lambdas hold a reference to the list, so it must outlive the services and the model built
// from them; the tests declare it first.
LifecycleServices recording(QStringList &calls)
{
    LifecycleServices services;
    services.onAppPaused = [&calls] { calls << u"heartbeat-stop"_s; };
    services.onAppResumed = [&calls] { calls << u"heartbeat-start"_s; };
    services.pingOpen = [&calls] { calls << u"ping"_s; };
    services.startRealtime = [&calls] { calls << u"realtime"_s; };
    services.pushToCloud = [&calls] { return note(&calls, u"push"_s); };
    services.pullFromCloud = [&calls] { return note(&calls, u"pull"_s); };
    services.checkSelfRevokedNow = [&calls] { return note(&calls, u"revocation-check"_s); };
    services.checkPendingRemotePlaylists = [&calls] { return note(&calls, u"remote-playlists"_s); };
    return services;
}
} // namespace

TEST(TivaloAppModel, MinimisingPushesTwiceAndStopsTheHeartbeatOnceAndReturningRefreshes)
{
    QStringList calls;
    TivaloAppModel app(recording(calls));
    AppLifecycle &lifecycle = app.lifecycle();

    // A click into another window is no step at all.
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(calls.isEmpty());
    lifecycle.applicationStateChanged(Qt::ApplicationActive);

    lifecycle.windowVisibilityChanged(QWindow::Minimized);
    // Exact equality fixes the order too: one push before the heartbeat stops and one after.
    EXPECT_EQ(calls, (QStringList{u"push"_s, u"heartbeat-stop"_s, u"push"_s}));

    calls.clear();
    lifecycle.windowVisibilityChanged(QWindow::Maximized);
    EXPECT_EQ(calls, (QStringList{u"heartbeat-start"_s, u"ping"_s, u"pull"_s, u"revocation-check"_s, u"realtime"_s,
                                  u"remote-playlists"_s}));
}

TEST(TivaloAppModel, TheApplicationsStepsReachEveryServiceWithoutFailing)
{
    TestAppContext context;
    const LifecycleServices services = TivaloAppModel::applicationServices(context.context());
    EXPECT_TRUE(services.onAppPaused && services.onAppResumed && services.pingOpen && services.startRealtime
                && services.pushToCloud && services.pullFromCloud && services.checkSelfRevokedNow
                && services.checkPendingRemotePlaylists);

    LogCapture log;
    TivaloAppModel app(services);
    app.lifecycle().windowVisibilityChanged(QWindow::Minimized);
    app.lifecycle().windowVisibilityChanged(QWindow::Windowed);
    // Lets work posted to the event loop run before the log is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.lines(), (QStringList{u"Lifecycle: App moving to background. Triggering push to cloud..."_s,
                                        u"Lifecycle: App moving to background. Triggering push to cloud..."_s,
                                        u"Lifecycle: App resumed. Pulling fresh data + ensuring realtime..."_s}));
}

TEST(TivaloAppModel, TheFramesLocaleFollowsTheInterfaceLanguage)
{
    // Japanese is outside the supported languages, so the empty choice below must come out as
    // "en".
    AppLocale::setSystemLocale(QLocale(u"ja_JP"_s));
    AppLocale::init(QString());
    QStringList calls;
    TivaloAppModel app(recording(calls));
    struct Case {
        QString chosen; // "" follows the system
        QString language;
    };
    // A system language outside the ten gives English, the language of the texts, so the
    // toolkit's own forms never speak another language than the interface.
    const Case cases[] = {{u"de"_s, u"de"_s}, {u"ar"_s, u"ar"_s}, {QString(), u"en"_s}, {u"tr"_s, u"tr"_s}};
    for (const Case &c : cases) {
        AppLocale::set(c.chosen);
        // The first two letters drop the territory: "de_DE" compares as "de".
        EXPECT_EQ(app.localeName().left(2), c.language) << c.chosen.toStdString();
        EXPECT_EQ(QLocale().name().left(2), c.language) << c.chosen.toStdString();
    }
    // The locale is shared by the whole process, so later tests would otherwise start with
    // Japanese as the system language.
    AppLocale::setSystemLocale(QLocale(u"en_US"_s));
    AppLocale::init(QString());
}
