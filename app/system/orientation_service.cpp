/*
 * Player requests finish at once; the size test is strict, so 599 by 900 is lockable, 600 by 900
 * not.
 */
#include "system/orientation_service.h"

#include <algorithm>

namespace {
constexpr double kLockableBelow = 600;
}

QCoro::Task<void> OrientationService::enterPlayer() { co_return; }

QCoro::Task<void> OrientationService::exitPlayer() { co_return; }

bool OrientationService::lockable(QSizeF size) { return std::min(size.width(), size.height()) < kLockableBelow; }
