/*
 * Each coroutine here completes during its call, so a caller awaiting it continues without
 * suspending.
 */
#include "system/start_up_hooks.h"

QCoro::Task<void> AnalyticsService::initialize() { co_return; }


QCoro::Task<void> AdService::init() { co_return; }

QCoro::Task<void> MediaCapabilitiesService::load() { co_return; }

QCoro::Task<void> RestoreCredentialService::ensureRegistered() { co_return; }
