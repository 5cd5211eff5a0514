/*
 * Turns a missing backend client into an ordinary failed result before the password calls reach
 * it, so callers can await them without checking the pointer first.
 */
#include "screens/account/backend_calls.h"

#include "system/site_links.h"

#include <QCborMap>

using namespace Qt::StringLiterals;

namespace BackendCalls {

BackendResult notAttempted()
{
    BackendResult result;
    result.error = u"not available"_s;
    result.notAvailable = true;
    return result;
}

// A positive status is the sign that the backend answered: a failed result with status 422 is a
// refusal, one with status 0 is not.
bool isRefusal(const BackendResult &result) { return !result.ok && !result.notAvailable && result.status > 0; }

QCoro::Task<BackendResult> sendPasswordReset(BackendClient *backend, QString email)
{
    if (!backend)
        co_return notAttempted();
    const QString redirect = SiteLinks::resetPassword();
    co_return co_await backend->resetPasswordForEmail(email, redirect);
}

QCoro::Task<BackendResult> updatePassword(BackendClient *backend, QString password)
{
    if (!backend)
        co_return notAttempted();
    QCborMap attributes;
    attributes.insert(u"password"_s, password);
    co_return co_await backend->updateUser(attributes);
}

} // namespace BackendCalls
