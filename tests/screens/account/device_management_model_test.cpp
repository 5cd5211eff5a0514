// The device list: how each registry row becomes a card, and the load and the remote
// sign-out against the loopback backend.
#include "screens/account/device_management_model.h"

#include "account/device_identity.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/net/backend_client.h"
#include "support/fake_backend.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kDeviceEmail = u"grace@example.com"_s;
const QString kDeviceUser = u"user-7"_s;

// The defaults are a live row of the signed-in user, so a call names the revoked flag or another
// owner only where the row departs from that.
QCborMap registryRow(const QString &deviceId, const QString &name, const QString &platform,
                     const QCborValue &lastLogin, bool revoked = false, const QString &user = kDeviceUser)
{
    QCborMap row;
    row.insert(u"user_id"_s, user);
    row.insert(u"device_id"_s, deviceId);
    row.insert(u"name"_s, name);
    row.insert(u"platform"_s, platform);
    row.insert(u"last_login"_s, lastLogin);
    row.insert(u"revoked"_s, revoked);
    return row;
}

// This install's id, as start-up keeps it in the settings.
class DeviceListIdStorage : public DeviceIdentity::Storage {
public:
    std::optional<QString> read() override { return u"0b8f6c1e-3d2a-4c5b-9e7f-1a2b3c4d5e6f"_s; }
    // Nothing is kept, because read answers the same id whatever was written before.
    QCoro::Task<void> write(QString) override { co_return; }
};

// Waits until the model's running load has finished.
void waitForDevicesLoaded(DeviceManagementModel &model)
{
    // Waits at most 50 times 200 ms, ten seconds in all. The loading flag is tested again after
    // each wait, since a change signal by itself does not prove that the load has ended, and a
    // load that is already done skips the loop.
    QSignalSpy changes(&model, &DeviceManagementModel::devicesChanged);
    for (int i = 0; i < 50 && model.loading(); ++i)
        changes.wait(200);
    // A fatal assertion leaves only this helper, so the calling test goes on to its own checks.
    ASSERT_FALSE(model.loading());
}
} // namespace

TEST(DeviceManagementModel, CardsFollowTheRegistryRow)
{
    // The zones are passed in explicitly, so the expected dates do not depend on the time zone of
    // the machine running the test.
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone plusTwo(2 * 3600);
    struct Case {
        const char *what;
        QCborMap row;
        QTimeZone zone;
        QString name;
        bool phone;
        QString lastLogin; // the date part; empty: no line
        // True just for the row whose device_id equals the id handed to card, which is "me" in
        // this table.
        bool current;
    };
    // Taken from the localizations rather than written out, so the check follows the active
    // language.
    const QString unknown = l10n().unknownDevice();
    // The platform is compared without regard to case, and a row without one counts as a computer.
    // 23:30 UTC on 7 March is 01:30 on 8 March at two hours east, so that card must show
    // 08.03.2025. A stamp that is missing, unreadable as a date, a number or null leaves the line
    // empty, and a missing name falls back to the unknown-device text.
    const Case cases[] = {
        {"android in capitals", QCborMap{{u"device_id"_s, u"a"_s}, {u"name"_s, u"Pixel"_s}, {u"platform"_s, u"ANDROID"_s},
                                         {u"last_login"_s, u"2025-03-07T10:00:00Z"_s}},
         utc, u"Pixel"_s, true, u"07.03.2025"_s, false},
        {"iOS mixed case", QCborMap{{u"device_id"_s, u"b"_s}, {u"name"_s, u"iPhone"_s}, {u"platform"_s, u"iOS"_s}}, utc,
         u"iPhone"_s, true, {}, false},
        {"windows is a computer",
         QCborMap{{u"device_id"_s, u"me"_s}, {u"platform"_s, u"windows"_s}, {u"last_login"_s, u"yesterday"_s}}, utc,
         unknown, false, {}, true},
        {"no platform, database stamp in another zone",
         QCborMap{{u"device_id"_s, u"c"_s}, {u"name"_s, u"Desk"_s}, {u"last_login"_s, u"2025-03-07 23:30:00.123456+00"_s}},
         plusTwo, u"Desk"_s, false, u"08.03.2025"_s, false},
        {"a number is no stamp", QCborMap{{u"device_id"_s, u"d"_s}, {u"name"_s, u"Box"_s}, {u"last_login"_s, 1741341600}},
         utc, u"Box"_s, false, {}, false},
        {"null stamp", QCborMap{{u"device_id"_s, u"e"_s}, {u"name"_s, u"TV"_s}, {u"last_login"_s, QCborValue(nullptr)}},
         utc, u"TV"_s, false, {}, false},
    };
    for (const Case &c : cases) {
        // card works from its three arguments alone, so these cases need neither a backend nor a
        // signed-in user.
        const QVariantMap card = DeviceManagementModel::card(c.row, u"me"_s, c.zone);
        EXPECT_EQ(card.value(u"name"_s).toString(), c.name) << c.what;
        EXPECT_EQ(card.value(u"phone"_s).toBool(), c.phone) << c.what;
        EXPECT_EQ(card.value(u"lastLogin"_s).toString(),
                  c.lastLogin.isEmpty() ? QString() : l10n().lastLoginLabel() + u": "_s + c.lastLogin)
            << c.what;
        EXPECT_EQ(card.value(u"current"_s).toBool(), c.current) << c.what;
    }
}

// Follows one account through the page: an empty page while signed out, two cards after signing
// in, and one card after the other device is signed out remotely.
TEST(DeviceManagementModel, ListsTheAccountsDevicesAndSignsAnotherOneOut)
{
    FakeBackend backend;
    backend.addUser(kDeviceEmail, u"secret-pw"_s, kDeviceUser);
    backend.setOwnRowsOnly(u"registered_devices"_s);
    TestAppContext app(QStringList{}, backend.url());
    CoreContext &core = app.context().core();
    // The storage goes in before the id is first asked for, so that currentId finds the fixed id
    // there.
    core.deviceIdentity().install(std::make_shared<DeviceListIdStorage>());
    const std::optional<QString> thisDevice = syncWait(core.deviceIdentity().currentId());
    ASSERT_TRUE(thisDevice);
    // Two of the four rows must not become cards: old-1 is revoked, and stranger belongs to
    // user-8.
    backend.setTable(u"registered_devices"_s,
                     {registryRow(*thisDevice, u"This PC"_s, u"linux"_s, u"2025-03-08T09:00:00Z"_s),
                      registryRow(u"phone-1"_s, u"Phone"_s, u"android"_s, u"2025-03-07T09:00:00Z"_s),
                      registryRow(u"old-1"_s, u"Old laptop"_s, u"windows"_s, u"2024-01-01T09:00:00Z"_s, true),
                      registryRow(u"stranger"_s, u"Someone else"_s, u"linux"_s, u"2025-03-09T09:00:00Z"_s, false,
                                  u"user-8"_s)});
    QStringList revoked;
    // Plays the server's part in a remote sign-out. The row is marked revoked rather than removed,
    // so the reload has to leave it out just as it leaves out old-1.
    backend.setRpc(u"revoke_device"_s, [&](const QCborMap &params, const QString &caller) {
        const QString id = params.value(u"p_device_id"_s).toString();
        revoked.append(id);
        // This is a local copy, so the changed rows have to be put back with setTable before a
        // reload can see them.
        QList<QCborMap> rows = backend.table(u"registered_devices"_s);
        for (QCborMap &row : rows) {
            // The caller is compared as well as the id, so an account can revoke only its own
            // devices.
            if (row.value(u"device_id"_s).toString() == id && row.value(u"user_id"_s).toString() == caller)
                row.insert(u"revoked"_s, true);
        }
        backend.setTable(u"registered_devices"_s, rows);
        return std::pair<int, QCborValue>{200, QCborValue(nullptr)};
    });

    DeviceManagementModel signedOut(DeviceManagementModel::servicesFor(app.context()));
    // A new model counts as loading before runLoad is called, so the page does not pass for an
    // empty list at first.
    EXPECT_TRUE(signedOut.loading());
    syncWait(signedOut.runLoad());
    EXPECT_FALSE(signedOut.loading());
    EXPECT_TRUE(signedOut.devices().isEmpty()); // not signed in: an empty page

    ASSERT_TRUE(syncWait(core.backend()->signInWithPassword(kDeviceEmail, u"secret-pw"_s)).ok);
    // A second model is built after the sign-in, so its load starts from a fresh state with a
    // session present.
    DeviceManagementModel model(DeviceManagementModel::servicesFor(app.context()));
    syncWait(model.runLoad());
    EXPECT_EQ(model.currentDeviceId(), *thisDevice);
    ASSERT_EQ(model.devices().size(), 2);
    // This device is expected first. Its row also stands first in the table and has the later
    // sign-in, 8 March against 7 March.
    const QVariantMap mine = model.devices().at(0).toMap();
    const QVariantMap phone = model.devices().at(1).toMap();
    EXPECT_EQ(mine.value(u"name"_s).toString(), u"This PC"_s);
    EXPECT_TRUE(mine.value(u"current"_s).toBool());
    EXPECT_EQ(phone.value(u"deviceId"_s).toString(), u"phone-1"_s);
    EXPECT_FALSE(phone.value(u"current"_s).toBool());

    // Created after the first load, so it counts only the changes that the removal causes.
    QSignalSpy changes(&model, &DeviceManagementModel::devicesChanged);
    syncWait(model.runRemove(u"phone-1"_s));
    EXPECT_EQ(revoked, QStringList{u"phone-1"_s});
    ASSERT_GE(changes.size(), 1);
    // Both timings are accepted: either the reload has already reported a second change, or it is
    // still running and the wait below sees it through.
    EXPECT_TRUE(changes.size() > 1 || model.loading()); // the list reloads through the loader
    waitForDevicesLoaded(model);
    ASSERT_EQ(model.devices().size(), 1);
    EXPECT_TRUE(model.devices().first().toMap().value(u"current"_s).toBool());
}
