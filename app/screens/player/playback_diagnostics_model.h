#pragma once

#include "playback/playback_diagnostics.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

// The "why did playback fail?" page: checks the provider account of the active playlist when
// it is created and on Retry, and tells what its verdict means. Only the newest check's
// result is shown: a Retry while a check runs makes the older answer stale, however late it
// comes. The page shows no server, user name, password or stream address.
class DiagnosticsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    // The active source has no account to ask about (an M3U playlist).
    Q_PROPERTY(bool noAccount READ noAccount NOTIFY changed FINAL)
    // "active", "expired", "limit" or "unknown".
    Q_PROPERTY(QString verdict READ verdict NOTIFY changed FINAL)
    // The account row's text in the interface's language.
    Q_PROPERTY(QString accountText READ accountText NOTIFY changed FINAL)

public:
    struct Setup {
        // The active playlist's credentials, read at each check.
        std::function<PlaybackDiagnostics::AccountSource()> source;
        std::function<QCoro::Task<AccountHealth>(PlaybackDiagnostics::AccountSource)> check;
        // Pushes a page by its name ("NetworkToolsScreen").
        std::function<void(QString)> openPage;
    };

    explicit DiagnosticsModel(QObject *parent = nullptr); // set up from the engine's context
    DiagnosticsModel(Setup setup, QObject *parent = nullptr);
    ~DiagnosticsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool running() const { return m_running; }
    bool noAccount() const { return m_noAccount; }
    AccountHealth health() const { return m_health; }
    QString verdict() const;
    QString accountText() const;

    // Starts a check (the page's creation, Retry); completes when its answer is in.
    Q_INVOKABLE void retry();
    QCoro::Task<void> run();
    Q_INVOKABLE void openSpeedTest();

signals:
    void changed();

private:
    Setup m_setup;
    bool m_fromContext = false;
    bool m_running = true;
    bool m_noAccount = false;
    AccountHealth m_health = AccountHealth::unknown;
    quint64 m_checks = 0; // checks started; only the last one's answer is shown
};
