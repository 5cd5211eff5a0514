#pragma once

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class BoxStore;

// Error reports. Until the feedback sender exists, reports are kept in the `feedback_outbox`
// box, where the sender will find and send them; nothing is sent from here yet.
class FeedbackService {
public:
    // True for connection and TLS failures and other errors that say nothing about the app.
    static bool isNoise(const QString &error);
    // Sanitises the text, drops repeats (same first 160 characters) and everything after 12
    // reports in this process, cuts the message to 500 characters and queues the report.
    // Never throws.
    void reportError(const QString &error, const QString &stack = {}, const QString &screen = {});
    // Sends queued reports; nothing to send with until the sender exists.
    QCoro::Task<void> flushOutbox();

    // Reports go to the `feedback_outbox` box of `boxes` while it is open.
    explicit FeedbackService(BoxStore &boxes) : m_boxes(boxes) {}

private:
    BoxStore &m_boxes;
    QSet<QString> m_prefixes; // of the reports queued in this run
    int m_count = 0;
};
