/*
 * Checks which addresses the launcher client passes on to its plugin and how it reports trouble.
 * Refused addresses, a browser that does not open, a plugin that is not registered and a plugin
 * that raises all end in the same plain false, so a caller needs no exception handling for these.
 */
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/url_launcher.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UrlLauncherClient, OpensWebAddressesOnly)
{
    struct Case {
        QString url;
        bool opened;
    };
    const Case cases[] = {
        {u"https://auth.example.org/authorize?provider=google&redirect_to=tivalo%3A%2F%2Flogin-callback"_s, true},
        {u"http://127.0.0.1:5000/page"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"tivalo://login-callback?code=x"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"data:text/html,hi"_s, false},
        {u"https://"_s, false}, // no host
        {u"/relative/path"_s, false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so the size of opened counts this launch alone.
        TestPlugins plugins;
        const bool result = syncWait(UrlLauncher::launch(plugins.registry, QUrl(c.url)));
        EXPECT_EQ(result, c.opened) << c.url.toStdString();
        // A refused address must not reach the plugin at all; answering false after passing it on
        // would fail here.
        EXPECT_EQ(plugins.urlLauncher->opened.size(), c.opened ? 1 : 0) << c.url.toStdString();
        if (c.opened) {
            EXPECT_EQ(QUrl(plugins.urlLauncher->opened.first()), QUrl(c.url));
        }
    }
}

TEST(UrlLauncherClient, NoBrowserOrNoPluginAnswersFalse)
{
    TestPlugins plugins;
    plugins.urlLauncher->opens = false;
    EXPECT_FALSE(syncWait(UrlLauncher::launch(plugins.registry, QUrl(u"https://example.org/"_s))));

    PluginRegistry empty;
    EXPECT_FALSE(syncWait(UrlLauncher::launch(empty, QUrl(u"https://example.org/"_s))));

    class Failing : public MethodChannelHandler {
    public:
        QCoro::Task<QVariant> handle(QString, QVariantMap) override
        {
            // The co_return below is never reached, but it makes handle a coroutine: the exception
            // is then kept in the task and raised where it is awaited, not out of the call itself.
            throw PlatformException(u"unavailable"_s, u"no desktop session"_s);
            co_return QVariant();
        }
    };
    PluginRegistry failing;
    failing.registerPlugin(QString::fromLatin1(UrlLauncher::kChannel), std::make_shared<Failing>());
    EXPECT_FALSE(syncWait(UrlLauncher::launch(failing, QUrl(u"https://example.org/"_s))));
}
