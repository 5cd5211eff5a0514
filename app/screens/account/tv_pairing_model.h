#pragma once

#include "account/tv_pairing_service.h"
#include "platform/async/guard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Scheduler;

// The pairing pane of the TV login: makes and registers a code, shows it while a phone may
// claim it, renews it every five minutes nobody claims it, and redeems a claim for a
// session. Only the newest cycle may apply its registration, and a claim of a watch that
// was replaced or stopped is dropped. Failures are shown by kind, in the user's language;
// the server's own text goes to the log only.
class TvPairingModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The state's name for the view: "generating", "waiting", "redeeming", "success", "error".
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY stateChanged)

public:
    enum class State { generating, waiting, redeeming, success, error };
    Q_ENUM(State)

    static constexpr qint64 kRenewalMs = 300'000;

    struct Services {
        Scheduler *scheduler = nullptr;
        std::function<QString()> generateCode;
        std::function<QCoro::Task<void>(QString code)> registerCode; // raises PairingError
        std::function<std::unique_ptr<PairingWatch>(QString code, std::function<void()> onClaimed)> watchClaim;
        std::function<QCoro::Task<PairResult>(QString code)> redeem;
    };
    static Services servicesFor(TvPairingService &pairing, Scheduler &scheduler);

    // From the context of the engine that creates it; the first cycle starts once complete.
    explicit TvPairingModel(QObject *parent = nullptr);
    explicit TvPairingModel(Services services, QObject *parent = nullptr);
    ~TvPairingModel() override;

    void classBegin() override {}
    void componentComplete() override;

    State state() const { return m_state; }
    QString stateName() const;
    QString code() const { return m_state == State::waiting ? m_code : QString(); }
    QString errorDetail() const { return m_errorDetail; }
    int cycle() const { return m_cycle; }
    bool renewalPending() const { return m_renewal != 0; }
    bool watching() const { return m_watch != nullptr; }

    // A new code replaces the current one ("Generate New Code", and every five minutes).
    Q_INVOKABLE void startPairingCycle();
    // The awaitable cycle behind it (tests).
    QCoro::Task<void> runPairingCycle();

    // The localized detail line for a failure of this kind; empty for none.
    static QString detailFor(PairResult::Failure failure);

signals:
    void stateChanged();

private:
    void stopTimers();
    void onClaimed();
    QCoro::Task<void> redeem();
    void setState(State state, QString errorDetail = {});

    Services m_services;
    bool m_fromContext = false;
    QString m_code;
    std::unique_ptr<PairingWatch> m_watch;
    quint64 m_renewal = 0;
    State m_state = State::generating;
    QString m_errorDetail;
    int m_cycle = 0;
    Guard::Source m_guards{this};
};
