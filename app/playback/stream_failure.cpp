#include "playback/stream_failure.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

bool containsAny(const QString &lower, std::initializer_list<QLatin1StringView> needles)
{
    for (QLatin1StringView needle : needles) {
        if (lower.contains(needle))
            return true;
    }
    return false;
}

} // namespace

std::optional<StreamFailure> StreamFailure::fromLogLine(const QString &text)
{
    using enum Kind;
    const QString lower = text.toLower();
    // The specific kinds first: "Failed to open ...: Connection refused" is a refusal.
    if (lower.contains("connection refused"_L1))
        return StreamFailure{refused};
    if (containsAny(lower, {"failed to resolve"_L1, "name or service not known"_L1, "host not found"_L1,
                            "name resolution"_L1, "no address associated"_L1}))
        return StreamFailure{hostUnknown};
    if (containsAny(lower, {"timed out"_L1, "time-out"_L1, "gateway timeout"_L1}))
        return StreamFailure{noAnswer};
    // FFmpeg's TLS lines for a certificate it refused: one no trusted CA signed (GnuTLS's
    // and OpenSSL's words) or one made out to another host.
    if (containsAny(lower, {"peer certificate failed verification"_L1, "unable to verify peer certificate"_L1,
                            "certificate verify failed"_L1, "certificate's owner does not match hostname"_L1}))
        return StreamFailure{certificate};
    // FFmpeg's warning "HTTP error 404 Not Found" names the status; its error "Server
    // returned 4XX Client Error" names only the class.
    static const QRegularExpression status(uR"((?:http error|server returned) ([1-5][0-9][0-9])\b)"_s);
    if (const QRegularExpressionMatch match = status.match(lower); match.hasMatch())
        return StreamFailure{httpError, match.captured(1).toInt()};
    if (containsAny(lower, {"server returned 4"_L1, "server returned 5"_L1, "403 forbidden"_L1}))
        return StreamFailure{httpError};
    if (containsAny(lower, {"connection reset"_L1, "network is unreachable"_L1, "broken pipe"_L1, "end of file"_L1,
                            "failed to open"_L1, "loading failed"_L1}))
        return StreamFailure{other};
    return std::nullopt;
}
