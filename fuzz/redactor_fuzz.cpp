// The log redactor against random Xtream accounts. The input picks a URL form, a wrapping
// (plain, JSON-escaped, percent-encoded once or twice) and an alphabet for each of the user
// name and the password, whose characters it then supplies. The property: after
// `redactSecrets` neither credential survives in any form it was written in. Inputs that do
// not fit the structure go through the redactor as free text (it must neither crash nor hang).
#include "platform/log.h"

#include <QList>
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

enum class Form { Keyword, Short, Query, UserInfo, Json, Quoted, Count };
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
    static const QStringList kinds{u"live"_s, u"movie"_s, u"series"_s, u"timeshift"_s};
    QString kind = kinds.at(choice % 4);
    // Any case: "LIVE", "Movie"...
    for (int i = 0; i < kind.size(); ++i) {
        if (choice & (0x10 << (i % 4)))
            kind[i] = kind.at(i).toUpper();
    }
    return kind;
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
    if (form == Form::Keyword || form == Form::Short)
        excluded += u'/';
    if (form == Form::Quoted)
        excluded += QString(quote) + u'\\';
    const QString user = credential(in, userAlphabet, excluded);
    const QString password = credential(in, passwordAlphabet, excluded);

    // The text, the same text with the credentials as the redactor masks them, and the
    // forms in which the credentials appear in the text.
    QString url;
    QString masked;
    QStringList written{user, password};
    const QString host = u"http://tv.example:8080"_s;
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
    case Form::Count:
        break;
    }

    // URLs also travel JSON-escaped, or inside another URL's query.
    const bool isUrl = form != Form::Json && form != Form::Quoted;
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
        layers = {u"/ts?u="_s + url + u"&t=1"_s};
        maskedLayers = {u"/ts?u="_s + masked + u"&t=1"_s};
    }
    if (isUrl) {
        // Each credential also as it stands in the wrapped text.
        for (const QString &plain : QStringList{user, password}) {
            QString form = plain;
            if (wrapping == Wrapping::JsonEscaped)
                written << jsonEscaped(plain, true) << jsonEscaped(percent(plain), true);
            for (int i = 0; i < (wrapping == Wrapping::EncodedTwice ? 3 : wrapping == Wrapping::Encoded ? 2 : 0); ++i) {
                form = percent(form);
                written << form;
            }
        }
    }

    const QString text = u"GET "_s + layers.first() + u" failed: timeout"_s;
    const QString expected = u"GET "_s + maskedLayers.first() + u" failed: timeout"_s;
    const QString redacted = redactSecrets(text);
    for (const QString &secret : std::as_const(written)) {
        if (!secret.isEmpty() && redacted.count(secret) > expected.count(secret))
            leak(secret, text, redacted);
    }
    return 0;
}
