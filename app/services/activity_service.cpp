/*
 * Each ping finishes at once and leaves both arguments unread.
 */
#include "services/activity_service.h"

QCoro::Task<void> ActivityService::ping(QString, bool) { co_return; }
