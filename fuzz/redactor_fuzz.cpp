// The log redactor against random Xtream accounts. The input picks a URL form, a wrapping
// (plain, JSON-escaped, percent-encoded once or twice) and an alphabet for each of the user
// name and the password, whose characters it then supplies; the forms that carry them raw in
// user info or a query value draw them from every character RFC 3986 allows there. The properties: after
// `redactSecrets` no credential of 4 characters or more (user name, password, the local
// proxy's access proof and upstream) survives in any form it was written in, and in the forms
// whose masked text is exactly known, no credential of any length occurs more often than it
// does there. Inputs that do not fit the structure go through the redactor as free text (it
// must neither crash nor hang).
#include "platform/log.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Reads the input front to back; past its end every read yields zero.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool atEnd() const { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

enum class Form {
    Keyword,
    Short,
    Query,
    UserInfo,
    Json,
    Quoted,
    Glued,        // the short form glued to what stands before it: "%3Dhttp", "_http"
    ShortTail,    // the short form with more after the id: "/", "_1", letters, a full stop
    NoId,         // /live/<user>/<password> with nothing after it
    ShortNames,   // ?user=...&pw=...
    Unquoted,     // "password: s3cret"
    EncodedNames, // ?%75sername=...&%70assword=...
    Proxy,        // libmpv's line on the local proxy's address
    RawUserInfo,  // scheme://user:password@host, with sub-delimiters and escapes raw
    RawQuery,     // ?username=...&password=..., the same
    Base64Path,   // /stream/<base64 of user:password>/index.m3u8
    Base64Query,  // ?auth=<base64 of user:password>
    SignedNames,  // ?sig=...&auth_key=..., wmsAuthSign, login, u, p
    Count
};
enum class Wrapping { Plain, JsonEscaped, Encoded, EncodedTwice, Count };

// The characters a credential is drawn from. Every alphabet is tried in every form; a form
// that cannot carry a character raw (a "/" in a path segment) leaves it out.
QString alphabet(uint8_t which)
{
    switch (which % 5) {
    case 0:
        return u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"_s;
    case 1: { // printable ASCII
        QString all;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            all.append(QChar(c));
        return all;
    }
    case 2: // letters beyond ASCII, astral characters included
        return u"aZ9éßøÆĳЖжд中文字😀𝔘ـ"_s;
    case 3: // what URL, JSON and query syntax is made of
        return u"%2F%3A%40%26%3D%25\\/@:&=#?\" '*.-_~+,;"_s;
    default: // names of the things the redactor looks for
        return u"liveLIVEmovieseriestimeshiftpasswordusernametoken=/\\%2F12"_s;
    }
}

QString credential(Input &in, uint8_t alphabetChoice, const QString &excluded)
{
    QString chars = alphabet(alphabetChoice);
    for (QChar c : excluded)
        chars.remove(c);
    const int length = 1 + in.byte() % 24;
    QString text;
    for (int i = 0; i < length; ++i) {
        const int at = in.byte() % chars.size();
        // Keep surrogate pairs whole.
        if (chars.at(at).isLowSurrogate() && at > 0)
            text += chars.mid(at - 1, 2);
        else if (chars.at(at).isHighSurrogate() && at + 1 < chars.size())
            text += chars.mid(at, 2);
        else
            text += chars.at(at);
    }
    return text;
}

// A credential as it stands raw in user info (`query` false) or in a query value: unreserved
// characters, percent escapes and sub-delimiters; ":" in the password of user info; ":", "@",
// "/" and "?" in a query value, whose "&" would end it and is escaped.
QString rawCredential(Input &in, bool query, bool password)
{
    QString chars = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;="_s;
    if (password && !query)
        chars += u':';
    if (query)
        chars.remove(u'&').append(u":@/?"_s);
    const int length = 1 + in.byte() % 24;
    QString text;
    for (int i = 0; i < length; ++i) {
        const int at = in.byte() % (chars.size() + 1);
        if (at == chars.size())
            text += u"%%1"_s.arg(uint(in.byte()), 2, 16, QChar(u'0')).toUpper();
        else
            text += chars.at(at);
    }
    return text;
}

QString base64Of(const QString &user, const QString &password, bool urlAlphabet, bool padded)
{
    QByteArray::Base64Options options = urlAlphabet ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1((user + u':' + password).toUtf8().toBase64(options));
}

QString percent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString jsonEscaped(const QString &text, bool slashes)
{
    QString out;
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c == u'/' && slashes)
            out += u"\\/"_s;
        else if (c.unicode() < 0x20)
            out += u"\\u%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString kindName(uint8_t choice)
{
    static const QStringList kinds{u"live"_s, u"movie"_s, u"series"_s, u"timeshift"_s, u"hls"_s, u"play"_s};
    QString kind = kinds.at(choice % kinds.size());
    // Any case: "LIVE", "Movie"...
    for (int i = 0; i < kind.size(); ++i) {
        if (choice & (0x10 << (i % 4)))
            kind[i] = kind.at(i).toUpper();
    }
    return kind;
}

// A field name with some of its letters percent-encoded, as the input chooses.
QString encodedName(const QString &name, uint8_t choice)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        if (choice & (1 << (i % 8)))
            out += u"%%1"_s.arg(uint(name.at(i).unicode()), 2, 16, QChar(u'0')).toUpper();
        else
            out += name.at(i);
    }
    return out;
}

QString hexToken(Input &in)
{
    QString token;
    for (int i = 0; i < 16; ++i)
        token += u"%1"_s.arg(uint(in.byte()), 2, 16, QChar(u'0'));
    return token;
}

[[noreturn]] void leak(const QString &what, const QString &text, const QString &redacted)
{
    std::fprintf(stderr, "credential survived (%s)\n  in:  %s\n  out: %s\n", what.toUtf8().constData(),
                 text.toUtf8().constData(), redacted.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Free text: only that the redactor comes back.
    if (size > 0 && data[0] == 0xff) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
        const QString once = redactSecrets(text);
        (void)redactSecrets(once);
        return 0;
    }

    Input in(data, size);
    const auto form = Form(in.byte() % int(Form::Count));
    const auto wrapping = Wrapping(in.byte() % int(Wrapping::Count));
    const uint8_t userAlphabet = in.byte();
    const uint8_t passwordAlphabet = in.byte();
    const uint8_t kindChoice = in.byte();
    const QChar quote = (kindChoice & 1) ? u'\'' : u'"';

    // What each form cannot carry raw.
    QString excluded = u"\r\n"_s;
    if (form == Form::Keyword || form == Form::Short || form == Form::Glued || form == Form::ShortTail
        || form == Form::Proxy)
        excluded += u'/';
    if (form == Form::Quoted)
        excluded += QString(quote) + u'\\';
    // Without a closing separator or quote, these values run to white space.
    if (form == Form::NoId || form == Form::Unquoted)
        excluded += u"/ \t\"'<>"_s;
    // Base64 forms: a user name without ":", a password that does not read as the rest of
    // an address ("//host").
    const bool base64 = form == Form::Base64Path || form == Form::Base64Query;
    const bool raw = form == Form::RawUserInfo || form == Form::RawQuery;
    const QString user = raw ? rawCredential(in, form == Form::RawQuery, false)
                             : credential(in, userAlphabet, base64 ? excluded + u':' : excluded);
    QString password =
        raw ? rawCredential(in, form == Form::RawQuery, true) : credential(in, passwordAlphabet, excluded);
    if (base64 && password.startsWith(u"//"_s))
        password[0] = u'x';

    // The text, the same text with the credentials as the redactor masks them, and the
    // forms in which the credentials appear in the text.
    QString url;
    QString masked;
    QStringList written{user, password};
    const QString host = u"http://tv.example:8080"_s;
    // libmpv's line for the proxy form; the general one for the others.
    QString sentenceStart = u"GET "_s;
    QString sentenceEnd = u" failed: timeout"_s;
    bool exact = true; // the masked text is exactly what the redactor writes
    switch (form) {
    case Form::Keyword: {
        const QString kind = kindName(kindChoice);
        url = host + u'/' + kind + u'/' + user + u'/' + password + u"/123.ts"_s;
        masked = host + u'/' + kind + u"/***/***/123.ts"_s;
        break;
    }
    case Form::Short:
        url = host + u'/' + user + u'/' + password + u"/4567"_s;
        masked = host + u"/***/***/4567"_s;
        break;
    case Form::Query:
        url = host + u"/player_api.php?username="_s + percent(user) + u"&password="_s + percent(password)
            + u"&action=get_live_streams"_s;
        masked = host + u"/player_api.php?username=***&password=***&action=get_live_streams"_s;
        written << percent(user) << percent(password);
        break;
    case Form::UserInfo:
        url = u"http://"_s + percent(user) + u':' + percent(password) + u"@tv.example:8080/get.php"_s;
        masked = u"http://***@tv.example:8080/get.php"_s;
        written << percent(user) << percent(password);
        break;
    case Form::Json:
        url = u"{\"xtream_username\":\""_s + jsonEscaped(user, false) + u"\",\"xtream_password\": \""_s
            + jsonEscaped(password, false) + u"\"}"_s;
        masked = u"{\"xtream_username\":\"***\",\"xtream_password\": \"***\"}"_s;
        written << jsonEscaped(user, false) << jsonEscaped(password, false);
        break;
    case Form::Quoted:
        url = u"username="_s + quote + user + quote + u" password: "_s + quote + password + quote;
        masked = u"username="_s + quote + u"***"_s + quote + u" password: "_s + quote + u"***"_s + quote;
        break;
    case Form::Glued: {
        static const QStringList prefixes{u"%3D"_s, u"%22"_s, u"_"_s, u"1"_s, u"x"_s, u"\\\""_s};
        const QString prefix = prefixes.at((kindChoice >> 1) % prefixes.size());
        url = prefix + host + u'/' + user + u'/' + password + u"/4567"_s;
        masked = prefix + host + u"/***/***/4567"_s;
        break;
    }
    case Form::ShortTail: {
        static const QStringList tails{u"/"_s, u"_1"_s, u"abc"_s, u"."_s, u".ts."_s, u"/x.ts"_s, u"_1.mkv"_s};
        const QString tail = tails.at((kindChoice >> 1) % tails.size());
        url = host + u'/' + user + u'/' + password + u"/4567"_s + tail;
        masked = host + u"/***/***/4567"_s + tail;
        break;
    }
    case Form::NoId: {
        const QString kind = kindName(kindChoice);
        url = host + u'/' + kind + u'/' + user + u'/' + password;
        masked = host + u'/' + kind + u"/***/***"_s;
        // A percent-encoded address runs on into the query that carries it.
        exact = wrapping != Wrapping::Encoded && wrapping != Wrapping::EncodedTwice;
        break;
    }
    case Form::ShortNames:
        url = host + u"/get.php?user="_s + percent(user) + u"&pw="_s + percent(password) + u"&type=m3u"_s;
        masked = host + u"/get.php?user=***&pw=***&type=m3u"_s;
        written << percent(user) << percent(password);
        break;
    case Form::Unquoted:
        url = u"user: "_s + user + u" password: "_s + password;
        masked = u"user: *** password: ***"_s;
        // A value that is itself "***" reads as already masked.
        exact = false;
        break;
    case Form::EncodedNames:
        url = host + u"/player_api.php?"_s + encodedName(u"username"_s, kindChoice) + u'=' + percent(user) + u'&'
            + encodedName(u"password"_s, uint8_t(~kindChoice)) + u'=' + percent(password);
        masked = host + u"/player_api.php?username=***&password=***"_s;
        written << percent(user) << percent(password);
        break;
    case Form::Proxy: {
        // The upstream comes back written out and redacted.
        const QString kind = kindName(kindChoice);
        const QString upstream = host + u'/' + kind + u'/' + user + u'/' + password + u"/123.ts"_s;
        const QString encoded =
            QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(upstream.toUtf8().toBase64(
                QByteArray::Base64UrlEncoding))));
        const QString token = hexToken(in);
        const QString port = QString::number(1024 + (kindChoice << 4));
        url = u"http://127.0.0.1:"_s + port + u"/ts?u="_s + encoded + u"&t="_s + token + u"&ua=Tivalo%2F1.0"_s;
        masked = u"http://127.0.0.1:"_s + port + u"/ts?u="_s + host + u'/' + kind + u"/***/***/123.ts&t=***&ua=Tivalo%2F1.0"_s;
        written << encoded << token;
        sentenceStart = u"stream: Failed to open "_s;
        sentenceEnd = u"."_s;
        break;
    }
    case Form::RawUserInfo:
        url = u"http://"_s + user + u':' + password + u"@tv.example:8080/get.php"_s;
        masked = u"http://***@tv.example:8080/get.php"_s;
        break;
    case Form::RawQuery:
        url = host + u"/player_api.php?username="_s + user + u"&password="_s + password
            + u"&action=get_live_streams"_s;
        masked = host + u"/player_api.php?username=***&password=***&action=get_live_streams"_s;
        // A value that opens with a quote reads as a quoted value: masked to its closing quote
        // or the end of the line, the opening quote kept.
        exact = !user.startsWith(u'\'') && !password.startsWith(u'\'');
        break;
    case Form::Base64Path: {
        const QString token = base64Of(user, password, true, kindChoice & 2);
        url = host + u"/stream/"_s + token + u"/index.m3u8"_s;
        masked = host + u"/stream/***/index.m3u8"_s;
        written = {token};
        break;
    }
    case Form::Base64Query: {
        // The standard alphabet's "/" would end the value; such a server uses the URL one.
        QString token = base64Of(user, password, false, kindChoice & 2);
        if (token.contains(u'/'))
            token = base64Of(user, password, true, kindChoice & 2);
        url = host + u"/play.php?auth="_s + token + u"&id=4"_s;
        masked = host + u"/play.php?auth=***&id=4"_s;
        written = {token};
        break;
    }
    case Form::SignedNames: {
        static const QStringList names{u"sig"_s, u"auth_key"_s, u"wmsAuthSign"_s, u"login"_s, u"u"_s, u"p"_s};
        // A "u" whose value holds a path is a link (the local proxy's upstream), not a user.
        const auto nameFor = [&](int choice, const QString &value) {
            const QString name = names.at(choice % names.size());
            return name == u"u"_s && value.contains(u'/') ? u"login"_s : name;
        };
        const QString userName = nameFor(kindChoice >> 1, user);
        const QString passwordName = nameFor(kindChoice >> 4, password);
        url = host + u"/live.m3u8?"_s + userName + u'=' + percent(user) + u'&' + passwordName + u'='
            + percent(password) + u"&x=1"_s;
        masked = host + u"/live.m3u8?"_s + userName + u"=***&"_s + passwordName + u"=***&x=1"_s;
        written << percent(user) << percent(password);
        break;
    }
    case Form::Count:
        break;
    }

    // A kind word straight after the host followed by two segments, the second starting with
    // a digit, reads both as a stream URL and as the short form: the redactor then masks the
    // kind word too, which the masked texts above do not show.
    static const QStringList kindWords{u"live"_s, u"movie"_s, u"series"_s, u"timeshift"_s, u"hls"_s, u"play"_s};
    const bool kindFirst = form == Form::Keyword || form == Form::NoId || form == Form::Proxy;
    const bool shortForm = form == Form::Short || form == Form::Glued || form == Form::ShortTail;
    if ((kindFirst && !password.isEmpty() && password.at(0).isDigit() && password.at(0).unicode() < 0x80)
        || (shortForm && kindWords.contains(user, Qt::CaseInsensitive)))
        exact = false;

    // URLs also travel JSON-escaped, or inside another URL's query.
    const bool isUrl = form != Form::Json && form != Form::Quoted && form != Form::Unquoted && form != Form::Proxy;
    QStringList layers{url};
    QStringList maskedLayers{masked};
    if (isUrl && wrapping == Wrapping::JsonEscaped) {
        layers = {jsonEscaped(url, true)};
        maskedLayers = {jsonEscaped(masked, true)};
    } else if (isUrl && (wrapping == Wrapping::Encoded || wrapping == Wrapping::EncodedTwice)) {
        const int times = wrapping == Wrapping::Encoded ? 1 : 2;
        for (int i = 0; i < times; ++i) {
            url = percent(url);
            masked = percent(masked).replace(u"%2A%2A%2A"_s, u"***"_s);
        }
        layers = {u"/redirect?to="_s + url + u"&n=1"_s};
        maskedLayers = {u"/redirect?to="_s + masked + u"&n=1"_s};
    }
    if (isUrl) {
        // Each credential also as it stands in the wrapped text.
        for (const QString &plain : base64 ? QStringList{written.first()} : QStringList{user, password}) {
            QString form = plain;
            if (wrapping == Wrapping::JsonEscaped)
                written << jsonEscaped(plain, true) << jsonEscaped(percent(plain), true);
            for (int i = 0; i < (wrapping == Wrapping::EncodedTwice ? 3 : wrapping == Wrapping::Encoded ? 2 : 0); ++i) {
                form = percent(form);
                written << form;
            }
        }
    }

    // A user name or password (or its base64) holding a secret field and its "=" ("abctoken=..")
    // reads as that field in a path too: what follows the "=" is masked as the field's value up
    // to the query's end, what stands before it stays, as for any named field. Such a pair is
    // no credential the text can tell apart.
    static const QRegularExpression fieldShaped(
        uR"((?:user_?name|pass|pwd|token|secret|api_?key|anon_key|user|pw)\w*=|(?:^|\W)(?:sig|auth_?key|wmsauthsign|login|auth|p|u)=)"_s,
        QRegularExpression::CaseInsensitiveOption);
    if (fieldShaped.match(user).hasMatch() || fieldShaped.match(password).hasMatch()
        || (base64 && fieldShaped.match(written.first()).hasMatch()))
        return 0;

    const QString text = sentenceStart + layers.first() + sentenceEnd;
    const QString expected = sentenceStart + maskedLayers.first() + sentenceEnd;
    const QString redacted = redactSecrets(text);
    for (const QString &secret : std::as_const(written)) {
        if (secret.isEmpty())
            continue;
        // A credential of a few characters may stand in the text around it ("ts", "80"), and
        // one made of "*" in the mask: those are judged against the exactly masked text only.
        const bool telling = secret.size() >= 4 && secret.count(u'*') != secret.size();
        if (telling ? redacted.count(secret) > expected.count(secret)
                    : exact && redacted.count(secret) > expected.count(secret))
            leak(secret, text, redacted);
    }
    return 0;
}
