// The device-code dialog's behaviour: the toasts and the push after received playlists,
// the new code after the confirmation, and the polling it starts and ends.
#include "screens/account/device_code_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "support/sync_wait.h"
#include "system/site_links.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The remote-playlist service as the dialog sees it, recording what was asked of it.
struct DeviceCodeServiceDouble {
    QString code = u"ABCD-EF23"_s;
    bool registered = true;
    int pollStarts = 0;
    int pollStops = 0;
    int pushes = 0;
    std::function<void(const QList<QCborMap> &)> deliver;
    std::function<void(bool)> announceRegistered;
    bool refused = false;
    std::function<void(bool)> announceRefused;

    DeviceCodeModel::Services services()
    {
        DeviceCodeModel::Services s;
        s.code = [this] { return code; };
        s.registered = [this] { return registered; };
        s.watchRegistered = [this](QObject *, std::function<void(bool)> changed) { announceRegistered = changed; };
        s.refused = [this] { return refused; };
        s.watchRefused = [this](QObject *, std::function<void(bool)> changed) { announceRefused = changed; };
        s.startPolling = [this](QObject *, std::function<void(const QList<QCborMap> &)> onResult) {
            ++pollStarts;
            deliver = onResult;
        };
        s.stopPolling = [this] { ++pollStops; };
        s.regenerate = [this]() -> QCoro::Task<QString> {
            code = u"WXYZ-7892"_s;
            registered = false;
            if (announceRegistered)
                announceRegistered(false);
            co_return code;
        };
        s.pushToCloud = [this] { ++pushes; };
        return s;
    }
};
} // namespace

TEST(DeviceCodeModel, EachReceivedPlaylistIsAnnouncedAndOnePushFollows)
{
    struct Case {
        const char *what;
        QList<QCborMap> added;
        QStringList names; // as the toasts name them, in order
        int pushes;
    };
    const Case cases[] = {
        {"two playlists", {QCborMap{{u"name"_s, u"Sports"_s}}, QCborMap{{u"name"_s, u"Films"_s}}},
         {u"Sports"_s, u"Films"_s}, 1},
        {"nothing arrived", {}, {}, 0},
        {"a record without a name", {QCborMap{{u"id"_s, u"7"_s}}}, {QString()}, 1},
    };
    for (const Case &c : cases) {
        DeviceCodeServiceDouble remote;
        DeviceCodeModel model(remote.services());
        QSignalSpy toasts(&model, &DeviceCodeModel::toastRequested);
        ASSERT_EQ(remote.pollStarts, 1) << c.what; // polling begins with the dialog
        remote.deliver(c.added);
        ASSERT_EQ(toasts.size(), c.names.size()) << c.what;
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(toasts.at(i).at(0).toString(), u"success"_s) << c.what;
            EXPECT_EQ(toasts.at(i).at(1).toString(), l10n().remotePlaylistReceived()) << c.what;
            EXPECT_EQ(toasts.at(i).at(2).toString(), l10n().remotePlaylistAdded(c.names.at(i))) << c.what;
        }
        EXPECT_EQ(remote.pushes, c.pushes) << c.what;
    }
}

TEST(DeviceCodeModel, ANewCodeIsShownRegisteredLaterAndPollingRestarts)
{
    DeviceCodeServiceDouble remote;
    auto model = std::make_unique<DeviceCodeModel>(remote.services());
    EXPECT_EQ(model->code(), u"ABCD-EF23"_s);
    EXPECT_EQ(model->qrText(), SiteLinks::sendPlaylistWithCode(u"ABCD-EF23"_s));
    EXPECT_TRUE(model->qrText().endsWith(u"?kod=ABCD-EF23"_s));
    EXPECT_TRUE(model->hint().contains(SiteLinks::sendPlaylistShort()));
    EXPECT_TRUE(model->registered());

    // A cancelled confirmation calls nothing: the code and the polling stay as they are.
    EXPECT_EQ(remote.pollStarts, 1);

    QSignalSpy codes(model.get(), &DeviceCodeModel::codeChanged);
    QSignalSpy registration(model.get(), &DeviceCodeModel::registeredChanged);
    syncWait(model->runRegenerate());
    EXPECT_EQ(model->code(), u"WXYZ-7892"_s);
    EXPECT_FALSE(model->regenerating());
    EXPECT_EQ(codes.size(), 2); // regenerating, then the new code
    EXPECT_FALSE(model->registered()); // the offline line until the backend confirms it
    EXPECT_EQ(registration.size(), 1);
    EXPECT_EQ(remote.pollStarts, 2);
    remote.announceRegistered(true);
    EXPECT_TRUE(model->registered());

    model->codeCopied();
    EXPECT_EQ(remote.pollStops, 0);
    model.reset(); // closing the dialog ends the polling
    EXPECT_EQ(remote.pollStops, 1);
}

// The line under the code tells a code the server turned down from a server not reached.
TEST(DeviceCodeModel, StatusLineTellsARefusalFromNoAnswer)
{
    DeviceCodeServiceDouble remote;
    remote.registered = false;
    auto model = std::make_unique<DeviceCodeModel>(remote.services());
    EXPECT_EQ(model->statusText(), l10n().deviceCodeOffline());
    QSignalSpy changes(model.get(), &DeviceCodeModel::registeredChanged);
    remote.announceRefused(true);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(model->statusText(), l10n().deviceCodeRefused());
    EXPECT_NE(model->statusText(), l10n().deviceCodeOffline());
    remote.announceRegistered(true);
    EXPECT_EQ(model->statusText(), l10n().waitingForRemotePlaylist());
}
