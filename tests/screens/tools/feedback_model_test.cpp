// The feedback form's behaviour: its defaults, the five-character rule, the switch and the
// toast that follows the service's answer.
#include "screens/tools/feedback_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "support/sync_wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The arguments of one hand-over to the service, kept so a test can check them after the send has
// finished.
struct FeedbackCall {
    QString category;
    QVariantMap extra;
    QString kind;
    QString message;
    bool includeDiagnostics = true;
};

// A form whose service answers with `sent` (true: reached the table; false: queued).
struct FeedbackForm {
    // Members are built in this order: the list and the answer exist before the model whose lambda
    // uses them, and the spies come last because they connect to the model. The lambda captures
    // this, so a form has to stay where it was made.
    QList<FeedbackCall> calls;
    bool sent = true;
    FeedbackModel model{FeedbackModel::Services{
        []() -> QCoro::Task<QCborMap> {
            QCborMap context;
            context.insert(u"platform"_s, u"linux"_s);
            context.insert(u"os_version"_s, u"Debian GNU/Linux 12"_s);
            co_return context;
        },
        [this](QString category, QVariantMap extra, QString kind, QString message,
               bool includeDiagnostics) -> QCoro::Task<bool> {
            // The arguments are recorded before the answer is given, so a queued message is
            // counted as a call too.
            calls.append({category, extra, kind, message, includeDiagnostics});
            // Read at the time of the call, so a test may change the answer after the form is
            // built.
            co_return sent;
        }}};
    QSignalSpy toasts{&model, &FeedbackModel::toastRequested};
    QSignalSpy closes{&model, &FeedbackModel::closeRequested};
};
} // namespace

// Length is judged after trimming: "   abcd   " leaves four characters and is refused, while "  ab
// cd " leaves five and passes.
TEST(FeedbackModel, RefusesFewerThanFiveCharacters)
{
    const struct {
        QString message;
        bool accepted;
    } cases[] = {
        {u"   abcd   "_s, false},
        {u"abcde"_s, true},
        {u"\n\t  "_s, false},
        {u"  ab cd "_s, true}, // the inner blank counts
    };
    for (const auto &c : cases) {
        FeedbackForm form;
        // Blocks until the send has run to its end, so the lists and spies below are complete.
        syncWait(form.model.runSend(c.message));
        EXPECT_EQ(form.calls.size(), c.accepted ? 1 : 0) << c.message.toStdString();
        // Accepted or refused, a send gives exactly one toast.
        ASSERT_EQ(form.toasts.size(), 1);
        if (!c.accepted) {
            // Argument 0 of the signal is the toast's type and argument 2 its text.
            EXPECT_EQ(form.toasts.first().at(0).toString(), u"error"_s);
            EXPECT_EQ(form.toasts.first().at(2).toString(), l10n().feedbackTooShort());
            // A refused message leaves the form open, so the user can go on writing.
            EXPECT_EQ(form.closes.size(), 0);
        }
    }
}

TEST(FeedbackModel, SendsTheDefaultsWithTheDeviceAndCloses)
{
    FeedbackForm form;
    EXPECT_EQ(form.model.kind(), u"bug"_s);
    EXPECT_EQ(form.model.category(), u"other"_s);
    EXPECT_TRUE(form.model.includeDiagnostics());
    QSignalSpy sending(&form.model, &FeedbackModel::sendingChanged);
    syncWait(form.model.runSend(u"  The guide is empty  "_s));
    ASSERT_EQ(form.calls.size(), 1);
    const FeedbackCall &call = form.calls.first();
    EXPECT_EQ(call.kind, u"bug"_s);
    EXPECT_EQ(call.category, u"other"_s);
    EXPECT_EQ(call.message, u"The guide is empty"_s);
    EXPECT_TRUE(call.includeDiagnostics);
    // The device context arrives as a CBOR map and is passed on as a variant map nested under
    // "diagnostics".
    EXPECT_EQ(call.extra.value(u"diagnostics"_s).toMap().value(u"os_version"_s).toString(), u"Debian GNU/Linux 12"_s);
    EXPECT_EQ(sending.size(), 2); // on while handing over, off after the answer
    EXPECT_FALSE(form.model.sending());
    ASSERT_EQ(form.toasts.size(), 1);
    EXPECT_EQ(form.toasts.first().at(2).toString(), l10n().feedbackSent());
    EXPECT_EQ(form.closes.size(), 1);
}

TEST(FeedbackModel, WithTheSwitchOffNoDeviceDetailsGoAlong)
{
    FeedbackForm form;
    form.sent = false;
    form.model.setKind(u"praise"_s);
    form.model.setCategory(u"player"_s);
    // Sent after a valid kind on purpose: the call below must still carry "praise", not the
    // default "bug".
    form.model.setKind(u"unknown"_s); // not a kind: ignored
    form.model.setIncludeDiagnostics(false);
    syncWait(form.model.runSend(u"Works great"_s));
    ASSERT_EQ(form.calls.size(), 1);
    EXPECT_EQ(form.calls.first().kind, u"praise"_s);
    EXPECT_EQ(form.calls.first().category, u"player"_s);
    // The fake context is still available here, so an empty map shows that the switch kept it out.
    EXPECT_TRUE(form.calls.first().extra.isEmpty());
    EXPECT_FALSE(form.calls.first().includeDiagnostics);
    ASSERT_EQ(form.toasts.size(), 1);
    // The service's false answer picks the queued text instead of the sent one.
    EXPECT_EQ(form.toasts.first().at(2).toString(), l10n().feedbackQueued()); // saved offline
}
