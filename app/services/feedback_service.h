#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Error reports. Until the feedback sender exists, reports are kept in the `feedback_outbox`
// box, where the sender will find and send them; nothing is sent from here yet.
class FeedbackService {
public:
    // True for connection and TLS failures and other errors that say nothing about the app.
    static bool isNoise(const QString &error);
    // Sanitises the text, drops repeats (same first 160 characters) and everything after 12
    // reports in this process, cuts the message to 500 characters and queues the report.
    // Never throws.
    static void reportError(const QString &error, const QString &stack = {}, const QString &screen = {});
    // Sends queued reports; nothing to send with until the sender exists.
    static QCoro::Task<void> flushOutbox();
    static void resetForTests();
};
