/*
 * Keeps the choices of the feedback form and sends the report through two replaceable functions,
 * which `componentComplete()` takes from the feedback service unless the caller supplied its own.
 * `send()` starts `runSend()` detached; that coroutine checks the text, gathers the device
 * description if wanted, submits, and then signals the toast and the closing. `m_sending` keeps a
 * second report from starting while one is under way.
 */
#include "screens/tools/feedback_model.h"

#include "account/feedback_service.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

namespace {
// These are identifiers, not shown texts. The setters accept nothing else, so a new entry also
// needs a branch in `kindLabel()` or `categoryLabel()`, or its label is empty.
const QStringList kFeedbackKinds{u"bug"_s, u"idea"_s, u"praise"_s};
const QStringList kFeedbackCategories{u"live"_s, u"movies"_s, u"series"_s, u"player"_s, u"account"_s, u"other"_s};
} // namespace

FeedbackModel::FeedbackModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

FeedbackModel::FeedbackModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
}

FeedbackModel::~FeedbackModel() = default;

void FeedbackModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    // The lambdas capture the service and not the model, so a submit under way does not depend on
    // the form still being there.
    FeedbackService *feedback = &context->core().feedback();
    m_services.deviceContext = [feedback] { return feedback->deviceContext(); };
    m_services.submit = [feedback](QString category, QVariantMap extra, QString kind, QString message,
                                   bool includeDiagnostics) {
        return feedback->submit(std::move(category), std::move(extra), std::move(kind), std::move(message),
                                includeDiagnostics);
    };
}

QStringList FeedbackModel::kinds() const { return kFeedbackKinds; }
QStringList FeedbackModel::categories() const { return kFeedbackCategories; }

void FeedbackModel::setKind(const QString &kind)
{
    // An unknown kind is dropped without a signal, so `m_kind` is one of the listed values
    // whenever it is submitted.
    if (!kFeedbackKinds.contains(kind) || kind == m_kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

void FeedbackModel::setCategory(const QString &category)
{
    if (!kFeedbackCategories.contains(category) || category == m_category)
        return;
    m_category = category;
    emit categoryChanged();
}

void FeedbackModel::setIncludeDiagnostics(bool include)
{
    if (include == m_includeDiagnostics)
        return;
    m_includeDiagnostics = include;
    emit includeDiagnosticsChanged();
}

QString FeedbackModel::kindLabel(const QString &kind) const
{
    if (kind == u"bug")
        return l10n().feedbackKindBug();
    if (kind == u"idea")
        return l10n().feedbackKindIdea();
    if (kind == u"praise")
        return l10n().feedbackKindPraise();
    return {};
}

QString FeedbackModel::categoryLabel(const QString &category) const
{
    if (category == u"live")
        return l10n().liveTv();
    if (category == u"movies")
        return l10n().movies();
    if (category == u"series")
        return l10n().series();
    if (category == u"player")
        return l10n().player();
    if (category == u"account")
        return l10n().account();
    if (category == u"other")
        return l10n().other();
    return {};
}

void FeedbackModel::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

void FeedbackModel::send(const QString &message) { startDetached(runSend(message), u"Feedback: "_s); }

// The message is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> FeedbackModel::runSend(QString message)
{
    // Trimming comes first, so blanks around the text count towards neither limit: "  ok  "
    // becomes 2 characters and is refused, while " hello " becomes 5 and passes.
    const QString text = message.trimmed().left(kMaxMessageLength);
    if (text.size() < kMinMessageLength) {
        emit toastRequested(u"error"_s, l10n().feedback(), l10n().feedbackTooShort());
        co_return;
    }
    if (m_sending || !m_services.submit)
        co_return;
    setSending(true);
    const Guard guard = m_guards.guard();
    // Copied before the first await, so that a switch flipped meanwhile cannot make the flag
    // disagree with what was gathered.
    const bool withDiagnostics = m_includeDiagnostics;
    QVariantMap extra;
    if (withDiagnostics && m_services.deviceContext) {
        const QCborMap context = co_await m_services.deviceContext();
        // The model may be gone after the await, so the guard is tested before another member is
        // read.
        if (!guard)
            co_return;
        extra.insert(u"diagnostics"_s, context.toVariantMap());
    }
    const bool sent = co_await m_services.submit(m_category, extra, m_kind, text, withDiagnostics);
    if (!guard)
        co_return; // closed meanwhile: the report went on, the answer is dropped
    // Reached only because `submit` never throws; an exception would leave `m_sending` true and
    // block later sends.
    setSending(false);
    // False means the report was queued, which is still a success for the user; only the text
    // differs.
    emit toastRequested(u"success"_s, l10n().feedback(), sent ? l10n().feedbackSent() : l10n().feedbackQueued());
    emit closeRequested();
}
