#pragma once

#include <QString>
#include <QStringView>

// How a text is put into a URL. Every mode works on the text's UTF-8 bytes and writes each
// byte it does not keep as "%" and two upper-case hexadecimal digits.
enum class UrlEncoding {
    // A form field as HTML forms post it (application/x-www-form-urlencoded): ASCII letters,
    // digits and "-", ".", "_", "~" stay, and a space becomes "+".
    Form,
    // A query name or value, or any URI component: the RFC 3986 unreserved characters (ASCII
    // letters, digits, "-", ".", "_", "~") stay, and a space becomes "%20".
    QueryComponent,
    // One path segment: the RFC 3986 path characters stay (unreserved, "!$&'()*+,;=", ":"
    // and "@"); "/", "?", "#", "%", a space (as "%20") and everything else are encoded.
    PathSegment,
};

QString urlEncode(QStringView text, UrlEncoding mode);
