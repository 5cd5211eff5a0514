#include "platform/net/body_checks.h"

#include <QByteArray>
#include <algorithm>
#include <vector>

namespace BodyChecks {
namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}
} // namespace

bool m3uComplete(QByteArrayView body)
{
    if (trimmed(body).isEmpty())
        return false;
    bool awaitingUrl = false; // an "#EXTINF" line seen, its URL line not yet
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView line = trimmed(body.sliced(start, end - start));
        if (line.startsWith("#EXTINF"))
            awaitingUrl = true;
        else if (!line.isEmpty() && !line.startsWith('#'))
            awaitingUrl = false;
        start = end + 1;
    }
    return !awaitingUrl;
}

bool jsonComplete(QByteArrayView body)
{
    const QByteArrayView text = trimmed(body);
    if (text.isEmpty())
        return false;
    std::vector<char> open; // the closing bracket each open container waits for
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c)
                return false;
            open.pop_back();
        }
        // A container or string closed at the top level is the whole value: only blanks may
        // follow, and `text` has none at its end.
        if (!inString && open.empty() && (c == '}' || c == ']' || c == '"') && i != text.size() - 1)
            return false;
    }
    return !inString && open.empty();
}

bool xmltvComplete(QByteArrayView body)
{
    return trimmed(body).endsWith("</tv>");
}

bool isWebPage(QByteArrayView body)
{
    QByteArrayView text = body;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    text = trimmed(text.first(std::min<qsizetype>(text.size(), 1024)));
    if (!text.startsWith('<'))
        return false;
    const QByteArray head = text.toByteArray().toLower();
    return head.contains("<html") || head.contains("<!doctype html");
}

} // namespace BodyChecks
