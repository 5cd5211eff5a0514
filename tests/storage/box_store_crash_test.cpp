// A box survives its process being killed at any moment: a child process (this test binary,
// re-run on the child test below) writes boxes in a loop and reports each write whose task
// has completed; the parent kills it with SIGKILL at random points and checks the box. A
// cache box, whose commits do not wait for the disk, must keep them as well.
#include "storage/box_store.h"

#include "support/sync_wait.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kDirVariable = "TIVALO_CRASH_TEST_DIR";
constexpr auto kKindVariable = "TIVALO_CRASH_TEST_KIND";
constexpr auto kChildTest = "BoxStoreCrashChild.DISABLED_WritesUntilKilled";

enum Kind { plain, sealed, cache, kindCount };
const char *const kKindFolders[kindCount] = {"plain", "sealed", "cache"};

BoxOptions crashOptions(const QString &folder, int kind)
{
    BoxOptions options;
    options.folder = folder;
    if (kind == sealed)
        options.cipher = BoxCipher::fromKey(QByteArray(32, 'c'));
    options.cache = kind == cache;
    return options;
}

// A record that tells whether it is whole: its payload's digest is stored beside it, and
// payloads vary in size so that records cross page boundaries.
QCborValue record(int i)
{
    const QByteArray payload(100 + (i * 7919) % 6000, char('a' + i % 26));
    QCborMap map;
    map.insert(u"i"_s, i);
    map.insert(u"payload"_s, payload);
    map.insert(u"check"_s, QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex()));
    return map;
}

bool isWhole(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    const QByteArray payload = map.value(u"payload"_s).toByteArray();
    return !payload.isEmpty()
           && map.value(u"check"_s).toString()
                  == QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
}

QString keyFor(int i) { return u"k"_s + QString::number(i); }

int nextIndex(const Box &box)
{
    int next = 0;
    for (const QString &key : box.keys())
        if (key.startsWith(u'k'))
            next = std::max(next, key.mid(1).toInt() + 1);
    return next;
}
} // namespace

// The child: runs only when the parent starts it (disabled tests do not run by default).
TEST(BoxStoreCrashChild, DISABLED_WritesUntilKilled)
{
    const QString folder = qEnvironmentVariable(kDirVariable);
    ASSERT_FALSE(folder.isEmpty());
    BoxStore store;
    auto box = syncWait(store.openBox(u"crash"_s, crashOptions(folder, qEnvironmentVariableIntValue(kKindVariable))));
    for (int i = nextIndex(*box);; i += 3) {
        // Two writes started and one awaited: tasks complete in call order, so the awaited
        // one completing means all three are on disk.
        box->put(keyFor(i), record(i));
        box->putAll({{keyFor(i + 1), record(i + 1)}, {u"scratch"_s, record(i)}});
        if (i % 4 == 0)
            box->deleteKey(u"scratch"_s);
        syncWait(box->put(keyFor(i + 2), record(i + 2)));
        std::printf("done %d\n", i + 2);
        std::fflush(stdout);
    }
}

TEST(BoxStoreCrash, EveryCompletedWriteSurvivesSigkill)
{
    QTemporaryDir dir;
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    constexpr int kRounds = 3 * kindCount;
    int confirmed[kindCount] = {-1, -1, -1}; // highest write known complete, per box kind
    for (int round = 0; round < kRounds; ++round) {
        const int kind = round % kindCount;
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDirVariable), dir.filePath(QString::fromLatin1(kKindFolders[kind])));
        environment.insert(QString::fromLatin1(kKindVariable), QString::number(kind));
        QDir().mkpath(environment.value(QString::fromLatin1(kDirVariable)));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter="_s + QString::fromLatin1(kChildTest), u"--gtest_also_run_disabled_tests"_s});
        ASSERT_TRUE(child.waitForStarted(10000));

        // Kill after a random number of completed writes; the child is then in the middle
        // of its next writes.
        const int killAfter = 1 + int(random.bounded(60));
        int reports = 0;
        QByteArray pending;
        while (reports < killAfter) {
            ASSERT_TRUE(child.waitForReadyRead(20000)) << child.readAllStandardError().toStdString();
            pending += child.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("done ")) {
                    confirmed[kind] = std::max(confirmed[kind], line.mid(5).toInt());
                    ++reports;
                }
            }
        }
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        // The child never closed its box: its write-ahead log is still there to recover.
        EXPECT_TRUE(QFile::exists(environment.value(QString::fromLatin1(kDirVariable)) + u"/crash.box-wal"_s));

        BoxStore store;
        auto box = syncWait(store.openBox(u"crash"_s, crashOptions(environment.value(QString::fromLatin1(kDirVariable)), kind)));
        for (int i = 0; i <= confirmed[kind]; ++i) {
            ASSERT_TRUE(box->contains(keyFor(i))) << "lost completed write " << i;
            EXPECT_EQ(box->get(keyFor(i)), record(i));
        }
        for (const auto &[key, value] : box->entries())
            ASSERT_TRUE(isWhole(value)) << "half-written entry " << key.toStdString();
        syncWait(box->close());
    }
}
