/*
 * Drives one pairing cycle after another. A cycle makes a code and registers it, then sets a claim
 * watch and a renewal timer before the code is shown; the timer starts the next cycle, while a
 * claim stops both and leads to redeem(). m_cycle ties the steps together: a coroutine or claim
 * callback keeps the number it started with and drops its result once the counter has moved on.
 */
#include "screens/account/tv_pairing_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"

using namespace Qt::StringLiterals;

// The lambdas refer to the pairing service and the scheduler is kept as a pointer, so both must
// outlive the model.
TvPairingModel::Services TvPairingModel::servicesFor(TvPairingService &pairing, Scheduler &scheduler)
{
    Services services;
    services.scheduler = &scheduler;
    services.generateCode = [] { return TvPairingService::generateCode(); };
    services.registerCode = [&pairing](QString code) { return pairing.registerCode(std::move(code)); };
    services.watchClaim = [&pairing](QString code, std::function<void()> onClaimed) {
        return pairing.watchClaim(code, std::move(onClaimed));
    };
    services.redeem = [&pairing](QString code) { return pairing.redeemAndSignIn(std::move(code)); };
    return services;
}

TvPairingModel::TvPairingModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

TvPairingModel::TvPairingModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
}

TvPairingModel::~TvPairingModel() { stopTimers(); }

// Only an engine-made model starts by itself; with injected services the owner calls
// startPairingCycle().
void TvPairingModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(context->core().tvPairing(), context->scheduler());
    startPairingCycle();
}

QString TvPairingModel::stateName() const
{
    switch (m_state) {
    case State::generating:
        return u"generating"_s;
    case State::waiting:
        return u"waiting"_s;
    case State::redeeming:
        return u"redeeming"_s;
    case State::success:
        return u"success"_s;
    case State::error:
        break;
    }
    return u"error"_s;
}

QString TvPairingModel::detailFor(PairResult::Failure failure)
{
    switch (failure) {
    case PairResult::Failure::network:
        return l10n().pairingNetworkError();
    case PairResult::Failure::expired:
        return l10n().pairingCodeExpired();
    case PairResult::Failure::alreadyUsed:
        return l10n().pairingCodeAlreadyUsed();
    // These kinds have no text of their own: the error state then shows with an empty detail.
    case PairResult::Failure::failed:
    case PairResult::Failure::none:
        break;
    }
    return {};
}

void TvPairingModel::setState(State state, QString errorDetail)
{
    m_state = state;
    // Replaced on every change, so the default empty detail wipes the text of an earlier error.
    m_errorDetail = std::move(errorDetail);
    emit stateChanged();
}

void TvPairingModel::stopTimers()
{
    if (m_renewal && m_services.scheduler)
        m_services.scheduler->cancel(m_renewal);
    m_renewal = 0;
    if (m_watch) {
        m_watch->cancel();
        // Possibly called from inside the watch's own claim callback: it goes once that
        // call has returned.
        m_watch.release()->deleteLater();
    }
}

void TvPairingModel::startPairingCycle() { startDetached(runPairingCycle(), u"TvPairingService: "_s); }

QCoro::Task<void> TvPairingModel::runPairingCycle()
{
    // Counted up before anything else, so an older cycle goes stale at once. If cycle 4 still
    // awaits its registration when cycle 5 starts, it later finds 4 != 5 and leaves without
    // setting a watch, a timer or a state.
    const int cycle = ++m_cycle;
    stopTimers();
    if (!m_services.generateCode || !m_services.registerCode || !m_services.watchClaim || !m_services.scheduler)
        co_return;
    m_code.clear();
    setState(State::generating);
    const Guard guard = m_guards.guard();
    const QString code = m_services.generateCode();
    std::optional<PairResult::Failure> failure;
    try {
        co_await m_services.registerCode(code);
    } catch (const PairingError &e) {
        failure = e.failure();
    } catch (const std::exception &e) {
        logLine(u"TvPairingService: "_s + QString::fromUtf8(e.what()));
        failure = PairResult::Failure::failed;
    }
    // A newer cycle started meanwhile (or the screen went): this registration is stale.
    if (!guard || cycle != m_cycle)
        co_return;
    if (failure) {
        setState(State::error, detailFor(*failure));
        co_return;
    }
    m_watch = m_services.watchClaim(code, [this, cycle] {
        if (cycle == m_cycle)
            onClaimed();
    });
    m_renewal = m_services.scheduler->singleShot(kRenewalMs, this, [this] {
        // This timer has fired; with the handle at zero, stopTimers() in the next cycle does not
        // cancel it again.
        m_renewal = 0;
        startPairingCycle();
    });
    // Set before the state, because stateChanged makes the view read code(), which returns it only
    // while waiting.
    m_code = code;
    setState(State::waiting);
}

void TvPairingModel::onClaimed()
{
    // The renewal goes first: no new code may replace the one being redeemed.
    stopTimers();
    // m_code is kept for redeem(), though code() hides it from here on.
    setState(State::redeeming);
    startDetached(redeem(), u"TvPairingService: "_s);
}

QCoro::Task<void> TvPairingModel::redeem()
{
    const Guard guard = m_guards.guard();
    // Read, not raised: redeeming belongs to the cycle whose code was claimed. A new cycle started
    // during the call makes the numbers differ, and the result is dropped.
    const int cycle = m_cycle;
    PairResult result;
    if (m_code.isEmpty() || !m_services.redeem) {
        result.message = u"kod yok"_s;
        result.failure = PairResult::Failure::failed;
    } else {
        result = co_await m_services.redeem(m_code);
    }
    if (!guard || cycle != m_cycle)
        co_return;
    if (result.ok)
        setState(State::success);
    else
        setState(State::error, detailFor(result.failure));
}
