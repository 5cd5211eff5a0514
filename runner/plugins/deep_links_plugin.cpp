#include "plugins/deep_links_plugin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// True when the process at the other end of the socket runs as this user. Where the
// system cannot tell, the socket's owner-only permissions stand alone.
bool peerIsThisUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket)
    return true;
#endif
}

// True when a program listens on the socket at `serverPath`.
bool answers(const QString &serverPath)
{
    QLocalSocket probe;
    probe.connectToServer(serverPath);
    const bool connected = probe.waitForConnected(DeepLinksPlugin::kReadLimitMs);
    probe.abort();
    return connected;
}

bool isOurLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"tivalo";
}
} // namespace

DeepLinksPlugin::DeepLinksPlugin(const QStringList &arguments, QString serverPath, QObject *parent)
    : QObject(parent), m_initialLink(linkIn(arguments)), m_serverPath(std::move(serverPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, &DeepLinksPlugin::accept);
}

DeepLinksPlugin::~DeepLinksPlugin() = default;

QString DeepLinksPlugin::defaultServerPath(const QString &dataFolder)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QByteArray tag = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    return QDir(runtime).filePath(u"tivalo-"_s + QString::fromLatin1(tag) + u".links"_s);
}

QString DeepLinksPlugin::linkIn(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.size() <= kMaxMessageBytes && isOurLink(argument))
            return argument;
    }
    return {};
}

bool DeepLinksPlugin::handOver(int timeoutMs)
{
    if (m_serverPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsThisUser(socket)) {
        socket.abort();
        return false;
    }
    socket.write(m_initialLink.toUtf8() + '\n');
    socket.flush();
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

bool DeepLinksPlugin::listen()
{
    if (m_serverPath.isEmpty())
        return false;
    // Qt moves its socket into place with a rename, which would silently take the place
    // of the socket of a start that began listening after our `handOver`. That start is
    // the running program: this one hands its link over to it instead.
    if (answers(m_serverPath))
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(m_serverPath))
        return true;
    // A socket file left by a program that ended without closing it: nobody answered
    // `handOver`, so it can go.
    if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_serverPath);
        return m_server.listen(m_serverPath);
    }
    return false;
}

void DeepLinksPlugin::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A start that never finishes its message is dropped.
        QTimer::singleShot(kReadLimitMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        read(socket);
    }
}

void DeepLinksPlugin::read(QLocalSocket *socket)
{
    if (socket->property("done").toBool())
        return;
    const qint64 newline = socket->peek(kMaxMessageBytes + 1).indexOf('\n');
    if (newline < 0) {
        if (socket->bytesAvailable() > kMaxMessageBytes)
            socket->abort(); // longer than any link we take
        return;
    }
    socket->setProperty("done", true);
    const QString text = QString::fromUtf8(socket->read(newline));
    socket->disconnectFromServer();
    if (text.isEmpty()) { // a start without a link
        emit laterStart();
        return;
    }
    if (!isOurLink(text))
        return; // something that is not ours
    if (m_queue.size() >= kMaxQueued)
        m_queue.removeFirst();
    m_queue.append(text);
    emit linkArrived();
    emit laterStart();
}

QCoro::Task<QVariant> DeepLinksPlugin::handle(QString method, QVariantMap)
{
    if (method == u"initialLink") {
        const QString link = std::exchange(m_initialLink, QString());
        co_return link.isEmpty() ? QVariant() : QVariant(link);
    }
    if (method != u"nextLink")
        throw PlatformException(u"not_implemented"_s, method);
    while (m_queue.isEmpty())
        co_await qCoro(this, &DeepLinksPlugin::linkArrived);
    co_return m_queue.takeFirst();
}
