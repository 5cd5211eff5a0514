/*
 * Checks urlEncode by running each text through all three modes and comparing with one expected
 * string per mode.
 */
#include "platform/net/url_encoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UrlEncode, EachModeKeepsItsOwnCharacters)
{
    struct Case {
        QString text;
        QString form;
        QString query;
        QString path;
    };
    // Text is encoded as UTF-8 byte by byte, with upper-case digits: "ş" is the bytes C5 9F and
    // gives %C5%9F. A blank is "+" in a form and %20 elsewhere, so a real "+" must become %2B in a
    // form. A path segment keeps marks such as "@", "&" and "=", but not "/", "?", "#" or "%",
    // which would end or alter the segment.
    const Case cases[] = {
        {u"AZaz09-._~"_s, u"AZaz09-._~"_s, u"AZaz09-._~"_s, u"AZaz09-._~"_s},
        {u"a b"_s, u"a+b"_s, u"a%20b"_s, u"a%20b"_s},
        {u"p@ss&word=1+2"_s, u"p%40ss%26word%3D1%2B2"_s, u"p%40ss%26word%3D1%2B2"_s, u"p@ss&word=1+2"_s},
        {u"a/b?c#d%e"_s, u"a%2Fb%3Fc%23d%25e"_s, u"a%2Fb%3Fc%23d%25e"_s, u"a%2Fb%3Fc%23d%25e"_s},
        {u"!$'()*,;:"_s, u"%21%24%27%28%29%2A%2C%3B%3A"_s, u"%21%24%27%28%29%2A%2C%3B%3A"_s, u"!$'()*,;:"_s},
        {u"şifre ğ"_s, u"%C5%9Fifre+%C4%9F"_s, u"%C5%9Fifre%20%C4%9F"_s, u"%C5%9Fifre%20%C4%9F"_s},
        {u"😀"_s, u"%F0%9F%98%80"_s, u"%F0%9F%98%80"_s, u"%F0%9F%98%80"_s},
        {u"\"<>[]{}|\\^`"_s, u"%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"_s, u"%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"_s,
         u"%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"_s},
        {u"\t\n"_s, u"%09%0A"_s, u"%09%0A"_s, u"%09%0A"_s},
        {u""_s, u""_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(urlEncode(c.text, UrlEncoding::Form), c.form) << c.text.toStdString();
        EXPECT_EQ(urlEncode(c.text, UrlEncoding::QueryComponent), c.query) << c.text.toStdString();
        EXPECT_EQ(urlEncode(c.text, UrlEncoding::PathSegment), c.path) << c.text.toStdString();
    }
}
