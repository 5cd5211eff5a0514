#include "system/backup_transaction.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"
#include "system/backup_service.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kCrashHomeVariable = "TIVALO_RESTORE_CRASH_HOME";

// The boxes a restore covers, opened plain in one folder, with a journal beside them.
struct Boxes {
    BoxStore store;
    BackupTransaction::NamedBoxes named;
    std::shared_ptr<Box> journal;

    explicit Boxes(const QString &home)
    {
        store.setHome(home);
        for (const QString &name : BackupService::restoredBoxNames())
            named.append({name, syncWait(store.openBox(name))});
        journal = syncWait(store.openBox(u"backup_journal"_s));
    }
    Box &operator[](const QString &name) const
    {
        for (const auto &[n, box] : named) {
            if (n == name)
                return *box;
        }
        throw std::runtime_error("no such box");
    }
    // Every box's content as JSON, in box order: equal texts mean equal boxes, order included.
    QByteArray contents() const
    {
        QCborMap all;
        for (const auto &[name, box] : named) {
            QCborMap entries;
            for (const auto &[key, value] : box->entries())
                entries.insert(key, value);
            all.insert(name, entries);
        }
        return Json::write(all);
    }
};

// A store with something in every box the restore will touch.
void fill(Boxes &boxes)
{
    syncWait(boxes[u"settings"_s].putAll({{u"m3u_url"_s, u"http://old/list.m3u"_s}, {u"tivalo_device_uuid"_s, u"dev-1"_s}}));
    syncWait(boxes[u"history"_s].putAll({{u"a"_s, 10}, {u"b"_s, 20}}));
    syncWait(boxes[u"favorites"_s].put(u"f"_s, QCborMap{{u"name"_s, u"Kanal"_s}}));
    syncWait(boxes[u"sync_meta"_s].putAll({{u"ts::settings::m3u_url"_s, 5}, {u"h::x"_s, 1}}));
    for (const auto &[name, box] : boxes.named)
        syncWait(box->flush());
}

BackupTransaction::Replacements replacements()
{
    return {{u"settings"_s, {{u"m3u_url"_s, u"http://new/list.m3u"_s}}},
            {u"history"_s, {{u"c"_s, 30}}},
            {u"sync_meta"_s, {{u"ts::settings::m3u_url"_s, 5}, {u"h::x"_s, 1}}}};
}
} // namespace

TEST(BackupTransaction, RestoreReplacesBoxesAndClearsTheJournal)
{
    QTemporaryDir home;
    Boxes boxes(home.path());
    fill(boxes);
    bool committed = false;
    syncWait(BackupTransaction::restore(boxes.named, boxes.journal, replacements(), [&]() -> QCoro::Task<void> {
        // The new contents are in place when the commit runs, the journal still armed.
        EXPECT_EQ(boxes[u"history"_s].keys(), QStringList{u"c"_s});
        EXPECT_TRUE(boxes.journal->contains(u"rollback"_s));
        committed = true;
        co_await boxes[u"sync_meta"_s].deleteKey(u"ts::settings::m3u_url"_s);
    }));
    EXPECT_TRUE(committed);
    EXPECT_EQ(boxes[u"settings"_s].get(u"m3u_url"_s).toString(), u"http://new/list.m3u"_s);
    EXPECT_FALSE(boxes[u"settings"_s].contains(u"tivalo_device_uuid"_s)); // a replacement is the whole box
    EXPECT_EQ(boxes[u"history"_s].keys(), QStringList{u"c"_s});
    EXPECT_EQ(boxes[u"favorites"_s].keys(), QStringList{u"f"_s}); // not replaced: untouched
    EXPECT_EQ(boxes[u"sync_meta"_s].keys(), QStringList{u"h::x"_s});
    EXPECT_TRUE(boxes.journal->isEmpty());
}

TEST(BackupTransaction, FailedCommitRollsBackEveryBoxAndSyncMeta)
{
    QTemporaryDir home;
    Boxes boxes(home.path());
    fill(boxes);
    const QByteArray before = boxes.contents();
    EXPECT_THROW(syncWait(BackupTransaction::restore(boxes.named, boxes.journal, replacements(),
                                                     [&]() -> QCoro::Task<void> {
                                                         co_await boxes[u"sync_meta"_s].deleteKey(u"h::x"_s);
                                                         throw BoxError(u"disk full"_s);
                                                     })),
                 BoxError);
    EXPECT_EQ(boxes.contents(), before);
    EXPECT_FALSE(boxes.journal->contains(u"rollback"_s));

    // The rollback reached the disk: a fresh store reads the old contents.
    syncWait(boxes.store.closeAll());
    Boxes reopened(home.path());
    EXPECT_EQ(reopened.contents(), before);
}

TEST(BackupTransaction, RecoverNeedsEverySavedBoxAndIgnoresAnIdleJournal)
{
    QTemporaryDir home;
    Boxes boxes(home.path());
    fill(boxes);
    const QByteArray before = boxes.contents();
    syncWait(BackupTransaction::recover(boxes.named, boxes.journal)); // idle: nothing changes
    EXPECT_EQ(boxes.contents(), before);

    syncWait(boxes.journal->put(u"rollback"_s, QCborMap{{u"history"_s, QCborMap{{u"z"_s, 1}}},
                                                        {u"downloads"_s, QCborMap{}}}));
    try {
        syncWait(BackupTransaction::recover(boxes.named, boxes.journal));
        FAIL() << "a saved box that is not given must fail the recovery";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"Missing recovery box downloads"_s);
    }
    EXPECT_TRUE(boxes.journal->contains(u"rollback"_s)); // kept for a recovery that can finish
}

// Runs only as the child of the next test: restores into the folder it is given and ends
// itself with SIGKILL the moment the restore starts changing `history`, after `settings` was
// replaced and flushed.
TEST(BackupTransaction, DISABLED_CrashChild)
{
    const QString home = qEnvironmentVariable(kCrashHomeVariable);
    ASSERT_FALSE(home.isEmpty()) << "runs only as the child of KilledRestoreIsRecoveredAtTheNextStart";
    Boxes boxes(home);
    QObject::connect(&boxes[u"history"_s], &Box::entryChanged, [] { std::raise(SIGKILL); });
    syncWait(BackupTransaction::restore(boxes.named, boxes.journal, replacements(), {}));
    ADD_FAILURE() << "the restore was expected to be killed";
}

TEST(BackupTransaction, KilledRestoreIsRecoveredAtTheNextStart)
{
    QTemporaryDir home;
    QByteArray before;
    {
        Boxes boxes(home.path());
        fill(boxes);
        before = boxes.contents();
        syncWait(boxes.store.closeAll());
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCrashHomeVariable), home.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=BackupTransaction.DISABLED_CrashChild"_s, u"--gtest_also_run_disabled_tests"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    Boxes boxes(home.path());
    // The process died halfway: settings already replaced, the journal armed.
    ASSERT_TRUE(boxes.journal->contains(u"rollback"_s));
    EXPECT_EQ(boxes[u"settings"_s].get(u"m3u_url"_s).toString(), u"http://new/list.m3u"_s);
    syncWait(BackupTransaction::recover(boxes.named, boxes.journal));
    EXPECT_EQ(boxes.contents(), before);
    EXPECT_FALSE(boxes.journal->contains(u"rollback"_s));
}
