// What the connecting panel names as the last try's failure: read from the lines the
// player's libmpv and FFmpeg write for each kind of dead channel.
#include "playback/stream_failure.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StreamFailure, NamesEachKindOfDeadChannelFromThePlayersLines)
{
    using enum StreamFailure::Kind;
    struct Case {
        const char *line;
        std::optional<StreamFailure> expected;
    };
    const Case cases[] = {
        // A closed port.
        {"Connection to tcp://127.0.0.1:1 failed: Connection refused", StreamFailure{refused}},
        {"http://127.0.0.1:1/x.ts: Connection refused", StreamFailure{refused}},
        // A name that does not resolve.
        {"Failed to resolve hostname nonexistent.invalid: Name or service not known", StreamFailure{hostUnknown}},
        {"Failed to resolve hostname tv.example: Temporary failure in name resolution", StreamFailure{hostUnknown}},
        // An HTTP error, with its status when the line names it.
        {"Server returned 404 Not Found", StreamFailure{httpError, 404}},
        {"HTTP error 403 Forbidden", StreamFailure{httpError, 403}},
        {"Server returned 4XX Client Error, but not one of 40{0,1,3,4}", StreamFailure{httpError}},
        {"Server returned 5XX Server Error reply", StreamFailure{httpError}},
        // A server that never answers.
        {"tcp: Connection timed out", StreamFailure{noAnswer}},
        {"HTTP error 504 Gateway Timeout", StreamFailure{noAnswer}},
        // A TLS certificate that no trusted CA signed, or that names another host.
        {"tls: Peer certificate failed verification", StreamFailure{certificate}},
        {"tls: Unable to verify peer certificate: Error in the certificate.", StreamFailure{certificate}},
        {"tls: error:0A000086:SSL routines::certificate verify failed", StreamFailure{certificate}},
        {"tls: The certificate's owner does not match hostname 127.0.0.1", StreamFailure{certificate}},
        // Failures that say only that the open failed.
        {"Failed to open http://tv.example/1.ts.", StreamFailure{other}},
        {"loading failed: loading failed", StreamFailure{other}},
        {"Connection reset by peer", StreamFailure{other}},
        // Lines that are no failure of the stream.
        {"Could not find a valid device", std::nullopt},
        {"Invalid parameter for deinterlace flag: auto", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StreamFailure::fromLogLine(QString::fromUtf8(c.line)), c.expected) << c.line;
}
