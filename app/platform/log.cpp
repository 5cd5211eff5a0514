#include "platform/log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTivalo, "tivalo", QtInfoMsg)

struct LogCapture::Private {
    mutable QMutex mutex;
    QStringList lines;
};

namespace {
QMutex g_captureMutex;
QSet<LogCapture::Private *> g_captures;

// A separator that is "/" in a URL and "%2F" once the URL is itself percent-encoded.
constexpr auto kSep = R"((?:/|%2[Ff]))";
constexpr auto kSecretNames =
    R"(username|user_name|password|passwd|pass|pwd|token|access_token|refresh_token|id_token|api_key|apikey|anon_key|secret|client_secret)";

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        const QString sep = QString::fromLatin1(kSep);
        const QString names = QString::fromLatin1(kSecretNames);
        QList<Rule> r;
        // Xtream stream URLs carry the account in the path.
        r.append({QRegularExpression(u"("_s + sep + u"(?:live|movie|series|timeshift)"_s + sep + u")[^/\\s?#&]+?("_s + sep
                                     + u")[^/\\s?#&]+?("_s + sep + u")"_s),
                  u"\\1***\\2***\\3"_s});
        // name=value in queries and forms, also when the whole URL is percent-encoded.
        r.append({QRegularExpression(u"(?i)(?:(?<![A-Za-z0-9_])|(?<=%3F)|(?<=%3f)|(?<=%26))("_s + names + u")(=|%3D)(?:(?!%26|&)[^\\s\"'#<>])+"_s),
                  u"\\1\\2***"_s});
        // "password": "..." in JSON bodies.
        r.append({QRegularExpression(u"(?i)(\"(?:"_s + names + u")\"\\s*:\\s*\")[^\"]*(\")"_s), u"\\1***\\2"_s});
        // Authorization and apikey headers.
        r.append({QRegularExpression(u"(?i)(authorization\\s*[:=]\\s*\"?)(?:(bearer|basic)\\s+)?[^\\s\",]+"_s),
                  u"\\1\\2 ***"_s});
        r.append({QRegularExpression(u"(?i)(apikey\\s*:\\s*\"?)[^\\s\",]+"_s), u"\\1***"_s});
        r.append({QRegularExpression(u"(?i)\\b(bearer)\\s+(?!\\*\\*\\*)[A-Za-z0-9._~+/=-]+"_s), u"\\1 ***"_s});
        // Bare JSON web tokens.
        r.append({QRegularExpression(u"eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]+"_s), u"***"_s});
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
    for (const Rule &rule : rules())
        out.replace(rule.pattern, rule.replacement);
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
