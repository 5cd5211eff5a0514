#pragma once

// A loopback test host running on a thread of its own. Where the host shares the measuring
// thread, its writes of the body land in the figures of that thread: a download's wall time
// or the UI thread's stalls would include the server's side of the transfer.
#include "support/http_test_server.h"

#include <QSemaphore>
#include <QThread>
#include <QUrl>
#include <functional>

class LoopbackHostThread : public QThread {
public:
    // `setup` routes the host's answers; it runs on the host's thread, as do its handlers.
    explicit LoopbackHostThread(std::function<void(HttpTestServer &)> setup) : m_setup(std::move(setup))
    {
        setObjectName(QStringLiteral("loopback-host"));
        start();
        m_ready.acquire();
    }
    ~LoopbackHostThread() override
    {
        quit();
        wait();
    }

    QUrl url(const QString &path) const
    {
        QUrl url = m_base;
        url.setPath(path);
        return url;
    }

protected:
    void run() override
    {
        HttpTestServer server;
        m_setup(server);
        m_base = server.url();
        m_ready.release();
        exec();
    }

private:
    std::function<void(HttpTestServer &)> m_setup;
    QUrl m_base;
    QSemaphore m_ready;
};
