/*
 * Checks which page the gate chooses, first as a pure decision over three flags, then on a live
 * model wired to a backend client and a settings box. The fixture signs up two users on a fake
 * backend, and the tests then drive the client directly. The gate is never told about a sign-in:
 * its page, user id and change signal must follow from the client it was given.
 */
#include "screens/account/auth_gate_model.h"

#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Page = AuthGateModel::Page;

TEST(AuthGateModel, DecidesFromSessionGuestModeAndTvMode)
{
    struct Case {
        bool session;
        bool guest;
        bool tv;
        Page page;
    };
    // All eight combinations are listed: a session outranks guest mode, and guest mode outranks
    // TV. The TV flag matters only when both others are false, where it turns Login into TvLogin.
    const Case cases[] = {
        {false, false, false, Page::Login},       {false, false, true, Page::TvLogin},
        {false, true, false, Page::ProfilePicker}, {false, true, true, Page::ProfilePicker},
        {true, false, false, Page::SignedIn},      {true, false, true, Page::SignedIn},
        {true, true, false, Page::SignedIn},       {true, true, true, Page::SignedIn},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AuthGateModel::decide(c.session, c.guest, c.tv), c.page)
            << "session " << c.session << " guest " << c.guest << " tv " << c.tv;
}

namespace {
class AuthGateModelTest : public ::testing::Test {
protected:
    AuthGateModelTest() : scheduler(clock)
    {
        backend.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
        backend.addUser(u"bo@example.com"_s, u"battery staple"_s, u"user-2"_s);
        store.setHome(dir.path());
        settings = syncWait(store.openBox(u"settings"_s));
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
    }

    // Members are built in this order and destroyed in reverse. The clock must precede the
    // scheduler built on it, and the client, declared last, goes before the objects it was handed.
    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;
    std::unique_ptr<BackendClient> client;
};
} // namespace

TEST_F(AuthGateModelTest, FollowsSignInAndSignOutWithTheSessionOfTheClient)
{
    bool tv = true;
    AuthGateModel gate(client.get(), settings, [&tv] { return tv; });
    EXPECT_EQ(gate.page(), Page::TvLogin);

    // The spy starts after the gate is built, so its counts cover only the sign-ins and the
    // refresh below.
    QSignalSpy changed(&gate, &AuthGateModel::changed);
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    EXPECT_EQ(gate.page(), Page::SignedIn);
    EXPECT_EQ(gate.userId(), u"user-1"_s);
    EXPECT_EQ(changed.size(), 1);

    // Another user gets gates of their own: the gate announces the change of user.
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"bo@example.com"_s, u"battery staple"_s)).ok);
    EXPECT_EQ(gate.userId(), u"user-2"_s);
    EXPECT_EQ(changed.size(), 2);

    // A token refresh changes nothing that is shown.
    ASSERT_TRUE(syncWait(client->refreshSession()).ok);
    EXPECT_EQ(changed.size(), 2);

    // Guest mode is stored while the session still decides the page. After sign-out the gate
    // yields ProfilePicker, not TvLogin, although tv is still true.
    syncWait(settings->put(u"guest_mode"_s, true));
    syncWait(client->signOut());
    EXPECT_EQ(gate.page(), Page::ProfilePicker);
    EXPECT_TRUE(gate.userId().isEmpty());
}

TEST_F(AuthGateModelTest, ABuildWithoutABackendRunsAsAGuest)
{
    BackendClient unconfigured({}, http, scheduler, plugins.registry);
    // The cast gives both list elements one type, without which the loop's list could not be
    // deduced.
    for (BackendClient *backend : {&unconfigured, static_cast<BackendClient *>(nullptr)}) {
        // No session, guest mode or TV is set here, which decide() alone would map to Login.
        AuthGateModel gate(backend, settings, [] { return false; });
        EXPECT_EQ(gate.page(), Page::ProfilePicker);
    }
}
