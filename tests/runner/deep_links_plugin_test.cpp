#include "plugins/deep_links_plugin.h"

#include "support/sync_wait.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kLink = u"tivalo://login-callback?state=abc#access_token=t1&refresh_token=r1"_s;

// Writes raw bytes to the running program's socket, as a start of another kind would.
void sendRaw(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
}

QString nextLink(DeepLinksPlugin &plugin) { return syncWait(plugin.handle(u"nextLink"_s, {}), 5000).toString(); }
} // namespace

TEST(DeepLinksPlugin, TakesOnlyTheTivaloLinkAmongTheArguments)
{
    EXPECT_EQ(DeepLinksPlugin::linkIn({u"--verbose"_s, u"https://example.com"_s, kLink, u"tivalo://play"_s}), kLink);
    EXPECT_TRUE(DeepLinksPlugin::linkIn({u"--verbose"_s, u"/home/user/list.m3u"_s}).isEmpty());
    EXPECT_TRUE(DeepLinksPlugin::linkIn({u"tivalo://"_s + QString(5000, u'a')}).isEmpty());
}

TEST(DeepLinksPlugin, ALaterStartHandsItsLinkToTheRunningProgram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"links"_s);
    DeepLinksPlugin first({}, path);
    EXPECT_FALSE(first.handOver(500)); // nobody runs yet
    ASSERT_TRUE(first.listen());
    EXPECT_TRUE(syncWait(first.handle(u"initialLink"_s, {})).isNull());

    // Only the owner may reach the socket.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile(path).permissions() & others, QFile::Permissions());

    int laterStarts = 0;
    QObject::connect(&first, &DeepLinksPlugin::laterStart, [&] { ++laterStarts; });

    DeepLinksPlugin second({kLink}, path);
    EXPECT_TRUE(second.handOver());
    EXPECT_EQ(nextLink(first), kLink);
    EXPECT_EQ(laterStarts, 1);

    // A plain second start hands over nothing, but still finds the program running and
    // asks for it to come to the front: the next link to arrive is the one after it.
    DeepLinksPlugin plain({}, path);
    EXPECT_TRUE(plain.handOver());
    const QString later = u"tivalo://reset-password?state=def"_s;
    DeepLinksPlugin third({later}, path);
    EXPECT_TRUE(third.handOver());
    EXPECT_EQ(nextLink(first), later);
    EXPECT_EQ(laterStarts, 3);
}

TEST(DeepLinksPlugin, IgnoresWhatIsNotALinkOfOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"links"_s);
    DeepLinksPlugin running({}, path);
    ASSERT_TRUE(running.listen());
    sendRaw(path, "https://example.com/login-callback\n");
    sendRaw(path, "tivalo://login-callback?state=" + QByteArray(DeepLinksPlugin::kMaxMessageBytes, 'a') + "\n");
    sendRaw(path, "tivalo://login-callback"); // never finished
    int laterStarts = 0;
    QObject::connect(&running, &DeepLinksPlugin::laterStart, [&] { ++laterStarts; });
    sendRaw(path, kLink.toUtf8() + '\n');
    // Had any of the others been taken, it would come first.
    EXPECT_EQ(nextLink(running), kLink);
    EXPECT_EQ(laterStarts, 1);
}

TEST(DeepLinksPlugin, TheFirstStartKeepsItsOwnLinkAndReplacesAStaleSocket)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"links"_s);
    {
        QFile stale(path); // left by a program that did not end cleanly
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    DeepLinksPlugin first({kLink}, path);
    EXPECT_FALSE(first.handOver(500));
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(syncWait(first.handle(u"initialLink"_s, {})).toString(), kLink);
    EXPECT_TRUE(syncWait(first.handle(u"initialLink"_s, {})).isNull()); // handed out once
}

TEST(DeepLinksPlugin, OfTwoStartsThatFoundNobodyOnlyOneListensAndTheOtherHandsOver)
{
    // Two starts at the same moment both find no program running. The one that listens
    // second must not take the socket from the first: it hands its link over instead.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"links"_s);
    DeepLinksPlugin first({}, path);
    DeepLinksPlugin second({kLink}, path);
    EXPECT_FALSE(first.handOver(500));
    EXPECT_FALSE(second.handOver(500));
    ASSERT_TRUE(first.listen());
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.handOver());
    EXPECT_EQ(nextLink(first), kLink);
}
