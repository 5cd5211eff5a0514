/*
 * Waits for each call to finish on a fresh service, which must accept them all and never hand back
 * a launch URI.
 */
#include "playback/watch_next_service.h"

#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WatchNextService, DoesNothingOnThisPlatform)
{
    WatchNextService service;
    syncWait(service.upsert({u"p1_xt|h|movie|1"_s, u"Film"_s, u"http://img/p.jpg"_s, 60'000, 5'400'000}));
    syncWait(service.remove(u"p1_xt|h|movie|1"_s));
    syncWait(service.publishHomeChannel({}));
    // Repeated calls must stay empty too.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(syncWait(service.consumeLaunchUri()));
}
