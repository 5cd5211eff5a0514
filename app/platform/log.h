#pragma once

#include <QString>
#include <QStringList>

// Writes one debug line of the system's log. Every line passes through `redactSecrets`
// first, so a password, token or credential-bearing stream URL never reaches the log.
// Safe to call from any thread.
void logLine(const QString &line);

// Masks secrets in free text: passwords, tokens and API keys in query strings (also
// percent-encoded, names included; with signed links' proofs "sig", "auth_key", "wmsAuthSign"
// and the login names "login", "u", "p"), JSON fields, "name: value" pairs and Authorization
// headers, bearer tokens, JWTs, user info (scheme://user:password@host, with any character
// RFC 3986 allows there), the user/password segments of Xtream stream URLs
// (/live|movie|series|timeshift|hls|play/<user>/<pass>[/...], and scheme://host/<user>/<pass>/<id>),
// base64 of "user:password" as a path segment or query value, and the access proof of the
// local stream proxy's addresses (/ts?u=...&t=...), whose upstream is written out as the
// address it holds, redacted.
// Percent-encoded letters and digits come back written as themselves. Also used on crash
// and feedback reports.
QString redactSecrets(const QString &text);

// Compiles the redactor's patterns now, a few milliseconds of work that the first line
// logged would otherwise pay for on whatever thread wrote it. Safe to call from any thread,
// any number of times: start-up runs it on a worker so the UI thread never does it.
void prepareRedaction();

// Collects the log lines written while it exists (tests). Lines still go to the
// normal log too. Captures nest: each sees every line written during its life.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    void clear();

    struct Private;

private:
    Private *d;
};
