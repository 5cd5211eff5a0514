#include "platform/log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUtf8StringView>

#include <algorithm>
#include <optional>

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
// "access_token"), and the short names some panels use on their own ("user", "pw"; never as
// part of a longer name such as "user_agent"). Matched without regard to case.
constexpr auto kSecretField = R"((?:\w*?(?:user_?name|pass|pwd|token|secret|api_?key|anon_key)\w*|user|pw))";
// Names that are secrets in queries and forms only: the proofs of signed links ("sig",
// "auth_key", "wmsAuthSign") and the login names some panels take ("login", "p"; and "u",
// see `queryField` below, but not when its value holds a path: the local proxy's upstream, a
// link carried in another one's query).
constexpr auto kQueryOnlyField = R"(sig|auth_?key|wmsauthsign|login|p)";

// A path separator in each form a URL reaches a log line: plain, JSON-escaped, and
// percent-encoded once or twice (a URL carried inside another one's query). A match holds
// one form throughout, through a back-reference to the separator it started with, so a
// percent-encoded "/" inside a plain path segment never ends the segment early.
constexpr auto kSeparator = R"((/|\\/|%2f|%252f))";
// A scheme followed by ":" and two separators, in any of those forms. It may be glued to
// what stands before it ("_http", "%22http", "1http"): no word boundary is asked for, and
// its length is bounded instead, so a long run of letters is not tried from each of them.
constexpr auto kSchemeStart = R"([a-z][a-z0-9+.-]{0,15}(?::|%3a|%253a))";
// The kinds of Xtream stream paths that carry the account: /<kind>/<user>/<password>/...
constexpr auto kStreamKinds = R"((live|movie|series|timeshift|hls|play))";

struct Rule {
    QRegularExpression pattern;
    QString replacement;
    // Texts without any of these (lower case, compared with the text in lower case) cannot
    // match: the rule is skipped for them, which keeps an ordinary line to a few searches.
    QStringList needles;
    // When set, builds each match's replacement instead of `replacement`.
    QString (*rewrite)(const QRegularExpressionMatch &match) = nullptr;
};

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// The upstream address a proxy address carries in its `u` value (percent-encoded base64url,
// its "=" fill perhaps cut off with the rest of the query); none when it is not one, or
// holds a line break or other control character.
std::optional<QString> proxyUpstream(QStringView value)
{
    QByteArray encoded = QByteArray::fromPercentEncoding(value.toLatin1());
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || !QUtf8StringView(decoded.decoded).isValidUtf8())
        return std::nullopt;
    for (const char c : decoded.decoded) {
        if (static_cast<uchar>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    return QString::fromUtf8(decoded.decoded);
}

// The local stream proxy's address, /ts?u=<the upstream, base64url>&t=<access proof>: the
// upstream is written out as the address it is, redacted like any other, and the proof is
// masked; the other fields stay.
QString maskProxyQuery(const QRegularExpressionMatch &match)
{
    QStringList fields = match.captured(2).split(u'&');
    for (QString &field : fields) {
        const qsizetype equals = field.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView name = QStringView(field).first(equals);
        if (name.compare(u"u", Qt::CaseInsensitive) == 0) {
            // Base64 is shorter than what it holds, so the nested redaction ends.
            const std::optional<QString> upstream = proxyUpstream(QStringView(field).sliced(equals + 1));
            field = name.toString() + u'=' + (upstream ? redactSecrets(*upstream) : u"***"_s);
        } else if (name.compare(u"t", Qt::CaseInsensitive) == 0) {
            field = name.toString() + u"=***"_s;
        }
    }
    return match.captured(1) + fields.join(u'&');
}

// A path segment or query value that is base64 (either alphabet, padded or not, its "+" and
// "=" perhaps percent-encoded once or twice) of "user:password" in UTF-8 is masked; any other
// token stays. An address ("http://...") is no credential, though it holds a colon.
QString maskBase64Credential(const QRegularExpressionMatch &match)
{
    QString token = match.captured(2);
    token.replace(u"%252b"_s, u"+"_s, Qt::CaseInsensitive)
        .replace(u"%2b"_s, u"+"_s, Qt::CaseInsensitive)
        .replace(u"%253d"_s, u"="_s, Qt::CaseInsensitive)
        .replace(u"%3d"_s, u"="_s, Qt::CaseInsensitive);
    while (token.endsWith(u'='))
        token.chop(1);
    QByteArray encoded = token.toLatin1().replace('-', '+').replace('_', '/');
    if (encoded.size() % 4 == 1)
        return match.captured(0);
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !QUtf8StringView(decoded.decoded).isValidUtf8())
        return match.captured(0);
    const QByteArray &text = decoded.decoded;
    const qsizetype colon = text.indexOf(':');
    if (colon < 1 || colon + 1 >= text.size() || text.sliced(colon + 1).startsWith("//"))
        return match.captured(0);
    for (const char c : text) {
        if (static_cast<uchar>(c) < 0x20 || c == 0x7f)
            return match.captured(0);
    }
    return match.captured(1) + u"***"_s;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool isUnreserved(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Percent-encoded letters, digits and "-._~" written as themselves, as RFC 3986 normalises a
// URL: "%70assword=" is "password=" to a server, and so it is to the rules. The same goes
// for such an escape inside a URL carried in another one's query ("%2570", "%252570"), which
// reads as the same letter once the layers are undone. Other escapes ("%2F", "%25") stay as
// they are, so the encoded forms the rules know keep their shape.
QString decodeUnreserved(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%') {
            // Any number of "%25" layers, then the escape itself.
            qsizetype at = i + 1;
            while (at + 3 < text.size() && text.at(at) == u'2' && text.at(at + 1) == u'5')
                at += 2;
            if (at + 1 < text.size()) {
                const int high = hexValue(text.at(at));
                const int low = hexValue(text.at(at + 1));
                if (high >= 0 && low >= 0 && isUnreserved(char16_t(high * 16 + low))) {
                    out.append(QChar(char16_t(high * 16 + low)));
                    i = at + 1;
                    continue;
                }
            }
        }
        out.append(text.at(i));
    }
    return out;
}

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        const QString field = QString::fromLatin1(kSecretField);
        const QString sep = QString::fromLatin1(kSeparator);
        const QString scheme = QString::fromLatin1(kSchemeStart);
        const QString kinds = QString::fromLatin1(kStreamKinds);
        // One path segment: anything up to the next separator of the same form (group
        // `g`). Xtream servers take raw "&", "#", "?" and blanks in the account's segments.
        const auto segment = [](int g) { return uR"((?:(?!\%1)[^\r\n])+)"_s.arg(g); };
        // A host (with port) up to the separator of group 2.
        const QString host = uR"((?:(?!\2)[^\s"'<>?#/\\])+)"_s;
        const QStringList urlNeedles{u"//"_s, u"\\/\\/"_s, u"%2f%2f"_s, u"%252f%252f"_s};
        const QStringList nameNeedles{u"user"_s, u"pass"_s, u"pwd"_s, u"pw"_s, u"token"_s, u"secret"_s, u"key"_s};
        QList<Rule> r;
        // The local proxy's address: its query runs to white space or a quote, less the
        // punctuation of the sentence around it ("Failed to open <url>.").
        r.append({caseless(uR"(((?:/|\\/)ts\?)([^\s"'<>]*?)(?=[.,;:!?)\]]*(?:[\s"'<>]|$)))"_s), QString(),
                  {u"ts?"_s}, maskProxyQuery});
        // User info: scheme://user:password@host. RFC 3986 lets it hold the sub-delimiters
        // raw ("!$&'()*+,;="), a quote included, and ":" in the password.
        const QString userInfo = uR"((?:(?!\2)[^\s"<>?#/\\])+)"_s;
        r.append({caseless(u"("_s + scheme + sep + u"\\2)("_s + userInfo + u")(@|%40|%2540)"_s), u"\\1***\\4"_s,
                  urlNeedles});
        // Named values go before the path rules: a query value may hold a raw "/", which
        // would otherwise read as a path segment of the short form.
        // Quoted values: "password": "...", password='...', {'username': '...'}. The value
        // runs to its closing quote (escapes included) or to the end of the line. After "=",
        // where a query value may hold a quote raw, the closing quote must end the value (white
        // space, "&", punctuation) and come before the next "&name=", else the value ends at
        // "&" or white space: "password='ab'cd"
        // is the value 'ab'cd, masked whole by the rule after this one, and
        // "user='x&password='y" two values.
        r.append({caseless(uR"((["']?)(\b)"_s + field + uR"()\1(\s*:\s*)(["'])(?:\\.|(?!\4)[^\\\r\n])*(\4?))"_s),
                  u"\\1\\2\\1\\3\\4***\\5"_s, nameNeedles});
        r.append({caseless(uR"((["']?)(\b)"_s + field
                           + uR"()\1(\s*=\s*)(["'])(?:(?:\\.|(?!\4|&\w+=)[^\\\r\n])*(\4)(?=[\s&"<>\\,;.!?)\]}]|$))"
                             R"(|(?:\\.|(?!\4)[^\\\r\n&])*()(?=[\s&"<>\\]|$)))"_s),
                  u"\\1\\2\\1\\3\\4***\\5"_s, nameNeedles});
        // name=value in queries and forms. A query that is itself percent-encoded (once or
        // twice) separates its fields with its own encoded "&"; a lower level's "&" belongs
        // to the value. A value may hold the sub-delimiters raw, a quote among them, and a
        // JSON-escaped "/"; one that the quoted rule above has masked stays as it is.
        const auto queryField = [&](const QString &equals) -> QString {
            return u"(?:"_s + field + u"|"_s + QString::fromLatin1(kQueryOnlyField) + u"|u(?!"_s + equals
                + uR"((?:(?!%26)[^&\s"<>\\])*?(?:/|%2f|%252f))))"_s;
        };
        const QStringList queryNeedles = nameNeedles + QStringList{u"sig"_s, u"login"_s, u"u="_s, u"p="_s, u"u%3d"_s,
                                                                   u"p%3d"_s, u"u%253d"_s, u"p%253d"_s};
        r.append({caseless(uR"((?<![a-z0-9_])()"_s + queryField(u"="_s) + uR"(=)(?!["']\*\*\*)(?:[^&\s"<>\\]|\\/)+)"_s),
                  u"\\1***"_s, queryNeedles});
        r.append({caseless(uR"((?:(?<![a-z0-9_])|(?<=%3f)|(?<=%26))()"_s + queryField(u"%3d"_s)
                           + uR"(%3d)(?:(?!%26)[^&\s"<>\\])+)"_s),
                  u"\\1***"_s, queryNeedles});
        r.append({caseless(uR"((?:(?<![a-z0-9_])|(?<=%253f)|(?<=%2526))()"_s + queryField(u"%253d"_s)
                           + uR"(%253d)(?:(?!%2526|%26)[^&\s"<>\\])+)"_s),
                  u"\\1***"_s, queryNeedles});
        // A kind word straight after the host, then two segments, the second starting with a
        // digit, reads two ways: /<kind>/<user>/<password> of a stream URL, or the short form
        // below whose user name happens to be "movie" or "live" (/<user>/<password>/<id>).
        // All three segments are masked, which is right for both readings; the rule goes
        // before the stream rule, which would leave the first one.
        r.append({caseless(u"("_s + scheme + sep + u"\\2"_s + host + u")\\2"_s + kinds + uR"(\2)"_s + segment(2)
                           + uR"(\2(?=\d)(?:)"_s + segment(2) + uR"((?=\2)|(?:(?!\2)[^\s"'<>])+))"_s),
                  u"\\1\\2***\\2***\\2***"_s, urlNeedles});
        // Xtream stream URLs carry the account in the path: /live/<user>/<password>/...; the
        // address may end after the password, which then runs to white space or a quote.
        r.append({caseless(sep + kinds + uR"(\1)"_s + segment(1) + uR"(\1(?:)"_s + segment(1)
                           + uR"((\1)|(?:(?!\1)[^\s"'<>])+))"_s),
                  u"\\1\\2\\1***\\1***\\3"_s,
                  {u"live"_s, u"movie"_s, u"series"_s, u"timeshift"_s, u"hls"_s, u"play"_s}});
        // The short live form of M3U exports: scheme://host[:port]/<user>/<password>/<id>,
        // the id starting with a digit whatever follows it ("123.ts", "123/", "123_1").
        r.append({caseless(u"("_s + scheme + sep + u"\\2"_s + host + u")\\2"_s + segment(2) + u"\\2"_s + segment(2)
                           + uR"(\2(?=\d))"_s),
                  u"\\1\\2***\\2***\\2"_s, urlNeedles});
        // Base64 of "user:password" as a path segment (/stream/<base64>/index.m3u8) or a query
        // value (auth=<base64>), in every form of the separators; the token is judged by what
        // it decodes to. The token is taken whole (possessive), so a long run that ends on
        // some other character costs one pass, not one per shorter prefix.
        r.append({caseless(uR"(([/=]|%2f|%3d|%252f|%253d)((?:[a-z0-9_-]|\+|%2b|%252b){4,}+(?:=|%3d|%253d){0,2}+))"
                           R"((?=[/?&#.\s"'<>\\]|%2f|%3f|%26|%252f|%253f|%2526|$))"_s),
                  QString(),
                  {u"//"_s, u"\\/\\/"_s, u"%2f%2f"_s, u"%252f%252f"_s, u"="_s, u"%3d"_s},
                  maskBase64Credential});
        // Unquoted values in prose and dumps: "password: s3cret". The value runs to white
        // space; one already masked stays as it is. A name must end the word ("passthrough:"
        // is prose).
        r.append({caseless(uR"((\b(?:\w*?(?:user_?name|pass(?:word|wd)?|pwd|token|secret|api_?key|anon_key)|user|pw))"
                           R"((?!\w)\s*:\s*)(?!["'\s]|\*\*\*(?:\s|$))\S+)"_s),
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

QString rewriteEach(const QString &text, const Rule &rule)
{
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).sliced(done, match.capturedStart() - done);
        out += rule.rewrite(match);
        done = match.capturedEnd();
    }
    if (out.isEmpty() && done == 0)
        return text;
    out += QStringView(text).sliced(done);
    return out;
}

} // namespace

void prepareRedaction()
{
    // Building the list compiles each pattern and has PCRE2 JIT-compile it (`optimize`); the
    // static's initialisation is thread-safe, and matching a compiled pattern only reads it.
    rules();
}

QString redactSecrets(const QString &text)
{
    QString out = decodeUnreserved(text);
    // The needles are lower case; the text is folded once, and again after a change.
    QString folded = out.toLower();
    for (const Rule &rule : rules()) {
        const bool mayMatch = rule.needles.isEmpty() ||
                              std::any_of(rule.needles.cbegin(), rule.needles.cend(),
                                          [&](const QString &needle) { return folded.contains(needle); });
        if (!mayMatch)
            continue;
        const QString before = out; // shared, not copied
        if (rule.rewrite)
            out = rewriteEach(out, rule);
        else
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
