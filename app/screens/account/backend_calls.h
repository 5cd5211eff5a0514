#pragma once

#include "platform/net/backend_client.h"

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

// The hosted backend's calls as the account screens' models make them. Each answers one
// BackendResult whatever went wrong: without a backend client the call is not attempted
// (`notAvailable`), and an error thrown on the way is a failed result with its text.
namespace BackendCalls {

BackendResult notAttempted();

// A refusal the backend sent (its message is for the user) rather than no answer at all.
bool isRefusal(const BackendResult &result);

// The password-recovery e-mail, leading to the product site's reset page.
QCoro::Task<BackendResult> sendPasswordReset(BackendClient *backend, QString email);
// The signed-in user's new password, as typed.
QCoro::Task<BackendResult> updatePassword(BackendClient *backend, QString password);

// Awaits `call()`, a callable answering QCoro::Task<BackendResult>; never throws. The
// callable must outlive the wait (a named local of the awaiting coroutine).
template <typename Call>
QCoro::Task<BackendResult> settled(const Call &call)
{
    try {
        co_return co_await call();
    } catch (const std::exception &e) {
        BackendResult failed;
        failed.error = QString::fromUtf8(e.what());
        co_return failed;
    }
}

} // namespace BackendCalls
