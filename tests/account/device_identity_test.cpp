#include "account/device_identity.h"
#include "platform/log.h"
#include "support/sync_wait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// One key of a settings box, kept in memory, counting its writes.
class MemoryKey : public DeviceIdentity::Storage {
public:
    std::optional<QString> read() override { return value; }
    QCoro::Task<void> write(QString id) override
    {
        ++writes;
        if (suspendWrites)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // lets another caller in
        if (failing)
            throw std::runtime_error("disk full");
        value = id;
        co_return;
    }

    std::optional<QString> value;
    int writes = 0;
    bool failing = false;
    bool suspendWrites = false;
};

const QRegularExpression kUuidV4(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);

class DeviceIdentityTest : public testing::Test {
protected:
    DeviceIdentity identity;
};
} // namespace

TEST_F(DeviceIdentityTest, CreatesAVersion4UuidAndStoresItOnce)
{
    auto storage = std::make_shared<MemoryKey>();
    identity.install(storage);

    const auto id = syncWait(identity.currentId());
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(kUuidV4.match(*id).hasMatch()) << id->toStdString();
    EXPECT_EQ(storage->value, id);
    EXPECT_EQ(storage->writes, 1);

    // Cached from now on: the same id, no further read or write reaches the storage.
    storage->value = u"changed-behind-our-back"_s;
    for (int call = 0; call < 3; ++call) // every later call, not just the next one
        EXPECT_EQ(syncWait(identity.currentId()), id) << call;
    EXPECT_EQ(storage->writes, 1);
}

TEST_F(DeviceIdentityTest, CallersDuringTheFirstWriteGetTheSameId)
{
    auto storage = std::make_shared<MemoryKey>();
    storage->suspendWrites = true;
    identity.install(storage);
    std::optional<QString> first, second;
    auto both = [&]() -> QCoro::Task<void> {
        // Both start before either write has finished.
        auto a = identity.currentId();
        auto b = identity.currentId();
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    syncWait(both());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, second);
    EXPECT_EQ(storage->value, first);
}

TEST_F(DeviceIdentityTest, KeepsTheStoredIdAcrossRuns)
{
    auto storage = std::make_shared<MemoryKey>();
    storage->value = u"3b241101-e2bb-4255-8caf-4136c566a962"_s;
    identity.install(storage);
    EXPECT_EQ(syncWait(identity.currentId()), u"3b241101-e2bb-4255-8caf-4136c566a962"_s);
    // Every later call too: handing the id out must not use it up.
    EXPECT_EQ(syncWait(identity.currentId()), u"3b241101-e2bb-4255-8caf-4136c566a962"_s);
    EXPECT_EQ(syncWait(identity.currentId()), u"3b241101-e2bb-4255-8caf-4136c566a962"_s);
    EXPECT_EQ(storage->writes, 0);

    // A new start reads the same value back.
    auto created = std::make_shared<MemoryKey>();
    identity.install(created);
    const auto first = syncWait(identity.currentId());
    identity.install(created);
    EXPECT_EQ(syncWait(identity.currentId()), first);
    EXPECT_EQ(created->writes, 1);
}

TEST_F(DeviceIdentityTest, EveryInstallationGetsItsOwnId)
{
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        identity.install(std::make_shared<MemoryKey>());
        const auto id = syncWait(identity.currentId());
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(kUuidV4.match(*id).hasMatch()) << id->toStdString();
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 50);
}

TEST_F(DeviceIdentityTest, AnEmptyStoredValueCountsAsAbsent)
{
    auto storage = std::make_shared<MemoryKey>();
    storage->value = u""_s;
    identity.install(storage);
    const auto id = syncWait(identity.currentId());
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(kUuidV4.match(*id).hasMatch());
    EXPECT_EQ(storage->value, id);
}

TEST_F(DeviceIdentityTest, AFailedWriteGivesNoIdAndTheNextCallStoresTheSameOne)
{
    auto storage = std::make_shared<MemoryKey>();
    storage->failing = true;
    identity.install(storage);
    LogCapture capture;
    EXPECT_EQ(syncWait(identity.currentId()), std::nullopt);
    EXPECT_TRUE(capture.contains(u"DeviceIdentity: cannot store the device id: disk full"_s));
    EXPECT_FALSE(storage->value.has_value());

    storage->failing = false;
    const auto id = syncWait(identity.currentId());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(storage->value, id);
    EXPECT_EQ(storage->writes, 2);
    EXPECT_EQ(syncWait(identity.currentId()), id);
    EXPECT_EQ(storage->writes, 2);
}

TEST_F(DeviceIdentityTest, WithoutStorageThereIsNoId)
{
    identity.install(nullptr);
    EXPECT_EQ(syncWait(identity.currentId()), std::nullopt);
}
