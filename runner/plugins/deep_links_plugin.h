#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QLocalServer>
#include <QObject>
#include <QStringList>

class QLocalSocket;

// The "tivalo/deep_links" channel and the program's single instance. The desktop starts
// the program with a "tivalo:" link as its argument (the desktop file registers the
// scheme). A start that finds a running program of the same user hands its link over a
// local socket and ends; the running program queues the link for `nextLink` and announces
// the start, so the program comes to the front. The socket
// lives in the user's own runtime folder, answers only its owner, and both ends check the
// other's user id, so a link never reaches another user's program.
class DeepLinksPlugin : public QObject, public MethodChannelHandler {
    Q_OBJECT

public:
    // `arguments`: the program's arguments after its name; `serverPath`: the socket's file.
    DeepLinksPlugin(const QStringList &arguments, QString serverPath, QObject *parent = nullptr);
    ~DeepLinksPlugin() override;

    // The socket of this user's program for this data folder: separate installations (and
    // test runs) with their own data never meet. Empty when the user has no runtime folder.
    static QString defaultServerPath(const QString &dataFolder);
    // The first argument with the "tivalo" scheme; empty when there is none.
    static QString linkIn(const QStringList &arguments);

    // Hands this start's link (possibly none) to a running program of this user. True when
    // one took it: this start should end.
    bool handOver(int timeoutMs = 2000);
    // Starts taking links from later starts. False when the socket cannot be opened, or
    // when another start listens on it already (then `handOver` to it).
    bool listen();

    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    static constexpr int kMaxMessageBytes = 4096;
    static constexpr int kMaxQueued = 16;
    static constexpr int kReadLimitMs = 2000;

signals:
    void linkArrived();
    // A later start of this user's program reached this one (with its link or without
    // one): the user wants to see the running program.
    void laterStart();

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_initialLink;
    QString m_serverPath;
    QLocalServer m_server;
    QStringList m_queue;
};
