#include "platform/log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTivalo, "tivalo", QtInfoMsg)

struct LogCapture::Private {
    mutable QMutex mutex;
    QStringList lines;
};

namespace {
// Qt's logging is process-wide, and so are the captures listening to it (each is added and
// removed by its owner; any thread may log).
QMutex g_captureMutex;
QSet<LogCapture::Private *> g_captures;

// Names whose value is a secret, also as part of a longer name ("xtream_password",
// "access_token"). Matched without regard to case.
constexpr auto kSecretNames = R"((?:user_?name|pass|pwd|token|secret|api_?key|anon_key))";

// A path separator in each form a URL reaches a log line: plain, JSON-escaped, and
// percent-encoded once or twice (a URL carried inside another one's query). A match holds
// one form throughout, through a back-reference to the separator it started with, so a
// percent-encoded "/" inside a plain path segment never ends the segment early.
constexpr auto kSeparator = R"((/|\\/|%2f|%252f))";
// A scheme followed by ":" and two separators, in any of those forms.
constexpr auto kSchemeStart = R"(\b[a-z][a-z0-9+.-]*(?::|%3a|%253a))";

struct Rule {
    QRegularExpression pattern;
    QString replacement;
    // Texts without any of these (lower case, compared with the text in lower case) cannot
    // match: the rule is skipped for them, which keeps an ordinary line to a few searches.
    QStringList needles;
};

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        const QString names = QString::fromLatin1(kSecretNames);
        const QString sep = QString::fromLatin1(kSeparator);
        const QString scheme = QString::fromLatin1(kSchemeStart);
        // One path segment: anything up to the next separator of the same form (group
        // `g`). Xtream servers take raw "&", "#", "?" and blanks in the account's segments.
        const auto segment = [](int g) { return uR"((?:(?!\%1)[^\r\n])+)"_s.arg(g); };
        // A host (with port) up to the separator of group 2.
        const QString host = uR"((?:(?!\2)[^\s"'<>?#/\\])+)"_s;
        const QStringList urlNeedles{u"//"_s, u"\\/\\/"_s, u"%2f%2f"_s, u"%252f%252f"_s};
        const QStringList nameNeedles{u"user"_s, u"pass"_s, u"pwd"_s, u"token"_s, u"secret"_s, u"key"_s};
        QList<Rule> r;
        // User info: scheme://user:password@host.
        r.append(
            {caseless(u"("_s + scheme + sep + u"\\2)("_s + host + u")(@|%40|%2540)"_s), u"\\1***\\4"_s, urlNeedles});
        // Xtream stream URLs carry the account in the path: /live/<user>/<password>/...
        r.append({caseless(sep + uR"((live|movie|series|timeshift)\1)"_s + segment(1) + uR"(\1)"_s + segment(1) +
                           uR"(\1)"_s),
                  u"\\1\\2\\1***\\1***\\1"_s,
                  {u"live"_s, u"movie"_s, u"series"_s, u"timeshift"_s}});
        // The short live form of M3U exports: scheme://host[:port]/<user>/<password>/<id>.
        r.append({caseless(u"("_s + scheme + sep + u"\\2"_s + host + u")\\2"_s + segment(2) + u"\\2"_s + segment(2) +
                           uR"(\2(\d+(?:\.[a-z0-9]+)?)(?![\w.]|\2))"_s),
                  u"\\1\\2***\\2***\\2\\3"_s, urlNeedles});
        // Quoted values: "password": "...", password='...', {'username': '...'}. The value
        // runs to its closing quote (escapes included) or to the end of the line.
        r.append(
            {caseless(uR"((["']?)(\b\w*?)"_s + names + uR"(\w*)\1(\s*[:=]\s*)(["'])(?:\\.|(?!\4)[^\\\r\n])*(\4?))"_s),
             u"\\1\\2\\1\\3\\4***\\5"_s, nameNeedles});
        // name=value in queries and forms. A query that is itself percent-encoded (once or
        // twice) separates its fields with its own encoded "&"; a lower level's "&" belongs
        // to the value.
        r.append(
            {caseless(uR"((?<![a-z0-9_])(\w*?)"_s + names + uR"(\w*=)[^&\s"'<>\\]+)"_s), u"\\1***"_s, nameNeedles});
        r.append({caseless(uR"((?:(?<![a-z0-9_])|(?<=%3f)|(?<=%26))(\w*?)"_s + names +
                           uR"(\w*%3d)(?:(?!%26)[^&\s"'<>\\])+)"_s),
                  u"\\1***"_s, nameNeedles});
        r.append({caseless(uR"((?:(?<![a-z0-9_])|(?<=%253f)|(?<=%2526))(\w*?)"_s + names +
                           uR"(\w*%253d)(?:(?!%2526|%26)[^&\s"'<>\\])+)"_s),
                  u"\\1***"_s, nameNeedles});
        // Authorization and apikey headers.
        r.append({caseless(uR"((authorization\s*[:=]\s*"?)(?:(bearer|basic)\s+)?[^\s",]+)"_s),
                  u"\\1\\2 ***"_s,
                  {u"authorization"_s}});
        r.append({caseless(uR"((apikey\s*:\s*"?)[^\s",]+)"_s), u"\\1***"_s, {u"apikey"_s}});
        r.append({caseless(uR"(\b(bearer)\s+(?!\*\*\*)[A-Za-z0-9._~+/=-]+)"_s), u"\\1 ***"_s, {u"bearer"_s}});
        // Bare JSON web tokens.
        r.append(
            {QRegularExpression(u"eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]+"_s), u"***"_s, {u"eyj"_s}});
        for (auto &rule : r) {
            Q_ASSERT(rule.pattern.isValid());
            rule.pattern.optimize();
        }
        return r;
    }();
    return list;
}
} // namespace

QString redactSecrets(const QString &text)
{
    QString out = text;
    // The needles are lower case; the text is folded once, and again after a change.
    QString folded = out.toLower();
    for (const Rule &rule : rules()) {
        const bool mayMatch = rule.needles.isEmpty() ||
                              std::any_of(rule.needles.cbegin(), rule.needles.cend(),
                                          [&](const QString &needle) { return folded.contains(needle); });
        if (!mayMatch)
            continue;
        const QString before = out; // shared, not copied
        out.replace(rule.pattern, rule.replacement);
        if (out != before)
            folded = out.toLower();
    }
    // "Bearer  ***" from a header rule that saw no scheme word.
    out.replace(u"  ***"_s, u" ***"_s);
    return out;
}

void logLine(const QString &line)
{
    const QString clean = redactSecrets(line);
    {
        QMutexLocker lock(&g_captureMutex);
        for (LogCapture::Private *capture : std::as_const(g_captures)) {
            QMutexLocker inner(&capture->mutex);
            capture->lines.append(clean);
        }
    }
    qCInfo(lcTivalo).noquote() << clean;
}

LogCapture::LogCapture() : d(new Private)
{
    QMutexLocker lock(&g_captureMutex);
    g_captures.insert(d);
}

LogCapture::~LogCapture()
{
    {
        QMutexLocker lock(&g_captureMutex);
        g_captures.remove(d);
    }
    delete d;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&d->mutex);
    return d->lines;
}

bool LogCapture::contains(const QString &fragment) const
{
    QMutexLocker lock(&d->mutex);
    for (const QString &line : d->lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&d->mutex);
    d->lines.clear();
}
