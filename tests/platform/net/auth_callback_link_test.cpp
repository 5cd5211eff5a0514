/*
 * Runs a table of links through AuthCallbackLink::read, which accepts or refuses each by scheme,
 * host and length and hands back the state, code and error text. Values are taken from the query
 * and from the fragment, and a link with neither is still accepted.
 */
#include "platform/net/auth_callback_link.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AuthCallbackLink, ReadsOurTwoHostsOnly)
{
    struct Case {
        QString link;
        bool read;
        QString state;
        QString code;
        QString error;
        bool tokens;
    };
    // Percent escapes and plus signs decode differently: c%2B1 becomes c+1, while
    // Email+link+expired gets spaces. An error description wins over the bare error code.
    const Case cases[] = {
        {u"tivalo://login-callback?state=s1&code=c%2B1"_s, true, u"s1"_s, u"c+1"_s, {}, false},
        {u"tivalo://reset-password?state=s2#error=access_denied&error_description=Email+link+expired"_s, true,
         u"s2"_s, {}, u"Email link expired"_s, false},
        {u"tivalo://login-callback?state=s3&error=server_error"_s, true, u"s3"_s, {}, u"server_error"_s, false},
        {u"tivalo://login-callback?state=s4#access_token=a&refresh_token=r"_s, true, u"s4"_s, {}, {}, true},
        {u"tivalo://login-callback"_s, true, {}, {}, {}, false},
        {u"tivalo://link-identity?state=s5&code=c5"_s, true, u"s5"_s, u"c5"_s, {}, false},
        {u"tivalo://play?state=s&code=c"_s, false, {}, {}, {}, false},
        {u"https://login-callback?state=s&code=c"_s, false, {}, {}, {}, false},
        {u"tivalo://login-callback?state=s&code="_s + QString(AuthCallbackLink::kMaxLinkLength, u'x'), false, {}, {}, {}, false},
    };
    for (const Case &c : cases) {
        const std::optional<AuthCallbackLink> link = AuthCallbackLink::read(QUrl(c.link));
        // The link is cut to 80 characters in the message because one case is built to exceed the
        // length limit.
        ASSERT_EQ(link.has_value(), c.read) << c.link.left(80).toStdString();
        if (!link)
            continue;
        EXPECT_EQ(link->state, c.state) << c.link.toStdString();
        EXPECT_EQ(link->code, c.code) << c.link.toStdString();
        EXPECT_EQ(link->error, c.error) << c.link.toStdString();
        EXPECT_EQ(link->carriesTokens, c.tokens) << c.link.toStdString();
    }
}
