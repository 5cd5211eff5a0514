#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The anonymous activity ping. It needs the account service's device context; until that
// exists a ping is a no-op.
class ActivityService {
public:
    QCoro::Task<void> ping(QString event, bool force = false);
};
