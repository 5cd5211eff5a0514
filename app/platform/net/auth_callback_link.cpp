#include "platform/net/auth_callback_link.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

bool AuthCallbackLink::isCallbackHost(const QString &host)
{
    return host == u"login-callback" || host == u"reset-password" || host == u"link-identity";
}

std::optional<AuthCallbackLink> AuthCallbackLink::read(const QUrl &link)
{
    if (!link.isValid() || link.scheme() != u"tivalo" || !isCallbackHost(link.host()))
        return std::nullopt;
    if (link.toString(QUrl::FullyEncoded).size() > kMaxLinkLength)
        return std::nullopt;
    AuthCallbackLink result;
    result.host = link.host();
    const QUrlQuery query(link.query(QUrl::FullyEncoded));
    const QUrlQuery fragment(link.fragment(QUrl::FullyEncoded));
    result.state = query.queryItemValue(u"state"_s, QUrl::FullyDecoded);
    result.code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    // Error texts come form-encoded: "+" stands for a blank.
    const auto formValue = [](const QUrlQuery *params, const QString &key) {
        QString value = params->queryItemValue(key, QUrl::FullyEncoded);
        value.replace(u'+', u" "_s);
        return QUrl::fromPercentEncoding(value.toUtf8());
    };
    for (const QUrlQuery *params : {&query, &fragment}) {
        if (!result.error.isEmpty())
            break;
        result.error = formValue(params, u"error_description"_s);
        if (result.error.isEmpty())
            result.error = formValue(params, u"error"_s);
    }
    for (const QUrlQuery *params : {&query, &fragment}) {
        if (params->hasQueryItem(u"access_token"_s) || params->hasQueryItem(u"refresh_token"_s))
            result.carriesTokens = true;
    }
    return result;
}
