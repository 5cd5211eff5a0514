#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What a sign-in, password-reset or identity-linking link that comes back from the browser
// carries: "tivalo://login-callback", "tivalo://reset-password" or "tivalo://link-identity" with the flow's one-time `state`
// and either a one-time `code` or an error (in the query, or in the fragment as older
// pages send it). Links come from outside the program: any other scheme or host, or a
// link longer than kMaxLinkLength, is no callback link.
struct AuthCallbackLink {
    static constexpr qsizetype kMaxLinkLength = 8192;

    QString host;  // "login-callback", "reset-password" or "link-identity"
    QString state; // empty when the link has none
    QString code;  // the one-time code of the code flow; empty when none
    QString error; // the error's description (or name); empty when none
    bool carriesTokens = false; // session tokens ride in it: refused, whatever else it holds

    static bool isCallbackHost(const QString &host);
    static std::optional<AuthCallbackLink> read(const QUrl &link);
};
