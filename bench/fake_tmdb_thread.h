#pragma once

// The loopback fake TMDB on a thread of its own, as TMDB is a process of its own: the
// client's CPU time and its event loop's gaps can then be told from the fake's work.
#include "support/fake_tmdb_server.h"

#include <QObject>
#include <QThread>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>

class FakeTmdbThread {
public:
    // `setUp` runs on the fake's thread, as do its handlers.
    explicit FakeTmdbThread(const std::function<void(FakeTmdbServer &)> &setUp)
    {
        m_thread.setObjectName(QStringLiteral("fake-tmdb"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onItsThread([&] {
            m_fake = std::make_unique<FakeTmdbServer>();
            setUp(*m_fake);
            pthread_getcpuclockid(pthread_self(), &m_cpuClock);
        });
    }
    ~FakeTmdbThread()
    {
        onItsThread([&] { m_fake.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    QString apiBase() const { return m_fake->apiBase(); }
    QString imageBase() const { return m_fake->imageBase(); }

    // Runs `use` on the fake's thread and waits for it: the way to read its log and counts.
    void use(const std::function<void(FakeTmdbServer &)> &use)
    {
        onItsThread([&] { use(*m_fake); });
    }

    // CPU seconds the fake's thread used so far.
    double cpuSeconds() const
    {
        timespec t{};
        clock_gettime(m_cpuClock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    void onItsThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeTmdbServer> m_fake;
    clockid_t m_cpuClock{};
};
