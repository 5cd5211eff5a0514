/*
 * Runs the PIN dialog as a small state machine. The mode picks the starting step, each submit is
 * checked for four digits and then handled by the current step: the first entry is held in memory,
 * the second must equal it before it is saved, and a verify entry goes to ParentalPin. Saving and
 * checking are asynchronous, so the busy flag turns away a well-formed submit while one is in
 * flight.
 */
#include "widgets/dialogs/pin_dialog_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/parental_pin.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

PinDialogModel::PinDialogModel(QObject *parent) : PinDialogModel(nullptr, Mode::verify, parent)
{
    m_fromContext = true;
}

PinDialogModel::PinDialogModel(std::shared_ptr<ParentalPin> pin, Mode mode, QObject *parent)
    : QObject(parent), m_pin(std::move(pin))
{
    setMode(mode);
}

PinDialogModel::~PinDialogModel() = default;

void PinDialogModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared so the context is looked up only once. Without user state m_pin stays null and
    // hasPin() is false.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (context && context->hasUserState()) {
        m_pin = std::make_shared<ParentalPin>(context->settingsBox(), context->core().pinChecks(),
                                              context->core().clock());
        emit stepChanged();
    }
}

// Has no early return for an unchanged mode, because reset() passes the current one to get back to
// the first step.
void PinDialogModel::setMode(Mode mode)
{
    m_mode = mode;
    m_step = mode == Mode::verify ? Step::verify : Step::first;
    m_first.clear();
    setError({});
    emit stepChanged();
}

bool PinDialogModel::hasPin() const { return m_pin && m_pin->hasPin(); }

QString PinDialogModel::title() const
{
    switch (m_step) {
    case Step::verify:
        return l10n().enterPin();
    case Step::first:
        return l10n().createNewPin();
    case Step::confirm:
        return l10n().confirmPin();
    }
    return {};
}

QString PinDialogModel::subtitle() const
{
    switch (m_step) {
    case Step::verify:
        return l10n().enterYourParentalLockPinTo();
    case Step::first:
        return l10n().setA4DigitParentalLock();
    case Step::confirm:
        return l10n().enterTheSamePinAgain();
    }
    return {};
}

void PinDialogModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void PinDialogModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void PinDialogModel::submit(const QString &typed)
{
    startDetached(submitTask(typed), u"PinDialog: "_s);
}

QCoro::Task<void> PinDialogModel::submitTask(QString typed)
{
    const std::optional<QString> pin = ParentalPin::fourDigits(typed);
    if (!pin) {
        setError(l10n().enterA4DigitPin());
        co_return;
    }
    // Malformed input has already set its error by here; a well-formed PIN without a ParentalPin
    // does nothing.
    if (!m_pin || m_busy)
        co_return;
    const Guard guard = m_guards.guard();
    // This copy keeps the ParentalPin alive across the awaits even if the model is destroyed
    // meanwhile. The guard is tested before members are touched again.
    const std::shared_ptr<ParentalPin> parental = m_pin;
    switch (m_step) {
    case Step::first:
        m_first = *pin;
        setError({});
        m_step = Step::confirm;
        emit stepChanged();
        emit clearField();
        co_return;
    case Step::confirm:
        // A mismatch stays on the confirm step and keeps m_first: after 1234 and then 1243, typing
        // 1234 is accepted.
        if (*pin != m_first) {
            setError(l10n().pinsDoNotMatch());
            emit clearField();
            co_return;
        }
        setBusy(true);
        co_await parental->savePin(m_first);
        if (!guard)
            co_return;
        setBusy(false);
        emit accepted();
        co_return;
    case Step::verify: {
        setBusy(true);
        const ParentalPin::Result result = co_await parental->check(*pin);
        if (!guard)
            co_return;
        setBusy(false);
        if (result == ParentalPin::Result::match) {
            setError({});
            emit accepted();
            co_return;
        }
        // A second wrong PIN gives the same text, so setError emits nothing and only clearField
        // tells the view.
        setError(result == ParentalPin::Result::blocked ? l10n().securityTryLater() : l10n().wrongPinTryAgain());
        emit clearField();
        co_return;
    }
    }
}
