#pragma once

#include <QString>
#include <QVariantMap>

// Where the stream recovery sends a stream it gave up on. The account's FeedbackService is
// the one implementation; playback holds this side of it so that it never depends on the
// account.
class PlayerIssueReporter {
public:
    // `details` are the recovery's own notes; `errorText` is the player's last error line.
    // Never throws.
    virtual void reportPlayerIssue(const QVariantMap &details, const QString &engine, const QString &errorText,
                                   bool live, const QString &itemName, const QString &itemUrl) = 0;

protected:
    ~PlayerIssueReporter() = default;
};
