/*
 * Percent-encodes text for a URL byte by byte, with the mode deciding which bytes stay as they are
 * and how a space is written.
 */
#include "platform/net/url_encoding.h"

namespace {
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

bool isPathChar(unsigned char c)
{
    if (isUnreserved(c))
        return true;
    // "/" is not in the list, so a slash within a segment is encoded and cannot split it in two.
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}
} // namespace

QString urlEncode(QStringView text, UrlEncoding mode)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    // A lower bound, since each encoded byte takes three characters.
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        // A plain char may be negative for bytes above 127, which would spoil the shift and the
        // index into `hex`. As unsigned, "é" (bytes C3 A9) gives "%C3%A9".
        const auto c = static_cast<unsigned char>(byte);
        const bool keep = mode == UrlEncoding::PathSegment ? isPathChar(c) : isUnreserved(c);
        if (keep) {
            out.append(QLatin1Char(char(c)));
        } else if (c == ' ' && mode == UrlEncoding::Form) {
            out.append(QLatin1Char('+'));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}
