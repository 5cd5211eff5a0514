#pragma once

#include "catalogue/channel.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// A list of items still being worked out when the player opens: the whole season of an
// episode that is asked of the provider. The player starts on what it was given and adopts
// this list once it arrives (when it holds the playing item). The work starts when the
// object is made and runs to its end whatever becomes of the object; the object only
// carries it to the player page, which takes `result()` as it starts, so the object may go
// once the page is built.
class PendingChannelList : public QObject {
    Q_OBJECT
public:
    using Result = std::optional<QList<M3UChannel>>;

    explicit PendingChannelList(QCoro::Task<Result> work, QObject *parent = nullptr);
    ~PendingChannelList() override;

    // The list once the work ends; none when it found none. A failure of the work is thrown
    // here, with its message. Each call waits on its own; after the end it returns at once.
    QCoro::Task<Result> result() const;

    struct State;

private:
    std::shared_ptr<State> d;
};
