/*
 * Checks that launching an https address passes it on to the desktop unchanged, and that other
 * input comes back as a PlatformException. Handlers for https, http and file put a recording
 * object in the desktop's place, so the test can count what got through.
 */
#include "plugins/url_launcher_plugin.h"

#include "support/sync_wait.h"

#include <QDesktopServices>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Stands in for the browser: the desktop services hand it the web addresses they open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl &url) { opened.append(url); }
};

TEST(UrlLauncherPlugin, HandsWebAddressesToTheDesktopAndRefusesTheRest)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "openUrl");
    QDesktopServices::setUrlHandler(u"http"_s, &browser, "openUrl");
    QDesktopServices::setUrlHandler(u"file"_s, &browser, "openUrl");
    UrlLauncherPlugin plugin;

    // The escaped %2B shows that the query is passed on without being decoded on the way.
    const QString address = u"https://auth.example.org/authorize?provider=google&state=a%2Bb"_s;
    EXPECT_TRUE(syncWait(plugin.handle(u"launch"_s, {{u"url"_s, address}})).toBool());
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), QUrl(address));

    for (const QString &refused : {u"file:///home/user/.bashrc"_s, u"tivalo://login-callback"_s, u"not a url"_s}) {
        try {
            syncWait(plugin.handle(u"launch"_s, {{u"url"_s, refused}}));
            ADD_FAILURE() << "opened " << refused.toStdString();
        } catch (const PlatformException &error) {
            EXPECT_EQ(error.code(), u"invalid_url"_s);
        }
    }
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_THROW(syncWait(plugin.handle(u"close"_s, {})), PlatformException);

    // The handlers are process-wide and refer to the local browser object, so they are removed
    // before it is destroyed.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QDesktopServices::unsetUrlHandler(u"file"_s);
}

#include "url_launcher_plugin_test.moc"
