/*
 * Gathers the descriptors declared in the header into constant tables, hands them out as spans and
 * looks them up by name. The tables last as long as the program, so the spans and pointers
 * returned stay valid. Nothing registers itself: a descriptor that is declared but not listed here
 * is missing from every span and every lookup.
 */
#include "storage/storage_schema.h"


namespace Storage {
namespace {
namespace B = Boxes;
namespace S = Settings;

// The first ten entries must stay the synchronised boxes in their synchronisation order, because
// syncedBoxes() simply takes the front of this table. New boxes that stay on the device belong
// after them.
constexpr const BoxSpec *kAllBoxes[] = {
    &B::playlists,       &B::settings,      &B::history,           &B::historyMeta,   &B::historyTs,
    &B::favorites,       &B::durations,     &B::sortOrders,        &B::customNames,   &B::customGroups,
    &B::downloads,       &B::recordingPlans, &B::channelTrackPrefs, &B::backupJournal, &B::xtreamInfo,
    &B::profiles,        &B::syncMeta,      &B::feedbackOutbox,    &B::tmdbCache,     &B::tmdbMappings,
    &B::xtreamTvArchive, &B::catalogCache,    &B::playerDiagnostics,
};

// Has an order of its own, beginning with the restore journal. The lazy boxes, the TMDB boxes, the
// archive box and the player diagnostics are left out.
constexpr const BoxSpec *kStartUpBoxes[] = {
    &B::backupJournal, &B::customNames, &B::customGroups,   &B::settings,       &B::profiles,  &B::playlists,
    &B::history,       &B::historyMeta, &B::historyTs,      &B::favorites,      &B::durations, &B::sortOrders,
    &B::downloads,     &B::recordingPlans, &B::syncMeta,    &B::channelTrackPrefs, &B::feedbackOutbox,
};

// The ten synchronised boxes and four device-local ones. This list is not derived from
// BoxSpec::encrypted, so the two have to be kept in step by hand.
constexpr const BoxSpec *kProtectedBoxes[] = {
    &B::playlists,   &B::settings,    &B::history,      &B::historyMeta, &B::historyTs,
    &B::favorites,   &B::durations,   &B::sortOrders,   &B::customNames, &B::customGroups,
    &B::downloads,   &B::recordingPlans, &B::channelTrackPrefs, &B::backupJournal,
};

// A device-local key left out here would be unknown to isDeviceLocalSettingsKey() and, unless a
// family prefix covers it, would count as one that may leave the device.
constexpr const SettingKey *kAllSettings[] = {
    &S::m3uUrl, &S::updateInterval, &S::loginType, &S::xtreamUsername, &S::xtreamPassword, &S::xtreamServer,
    &S::epgUrl, &S::epgUrls, &S::seekForwardSeconds, &S::seekBackwardSeconds, &S::autoProfileId,
    &S::subtitleSizePercent, &S::subtitleBackgroundColor, &S::subtitleTextColor, &S::defaultMovieSort,
    &S::defaultSeriesSort, &S::userAgent, &S::bufferSizeMb, &S::screenRefreshRateMode, &S::tunneledPlayback,
    &S::passthroughDolby, &S::passthroughDts, &S::dolbyVisionEnabled, &S::hdrPlaybackPhone, &S::hdrOutputMac,
    &S::preloadNextEpisode, &S::backgroundAudio, &S::tvModeOverride, &S::audioBoostDb,
    &S::epgUrlsMigrated, &S::audioPassthroughMode, &S::matchContentRefreshRate, &S::videoDecodeMode,
    &S::profiles, &S::currentProfile, &S::parentalPinHash,
    &S::appLocale, &S::historyKeyRecovery, &S::imageCacheCleanup, &S::lastUpdatePromptTs,
    &S::cachedM3uData, &S::xtreamCacheChannels, &S::xtreamCacheSeries, &S::cachedM3uUrl, &S::m3uLastUpdate,
    &S::cachedXtreamSource, &S::cachedEpgUrl, &S::xtreamLastUpdate, &S::playlistLastRefreshTs, &S::brokenStreams,
    &S::hiddenCategories,
    &S::trendMovies, &S::trendSeries, &S::heroMovies, &S::heroSeries, &S::lastTrendingUpdate, &S::logoTone,
    &S::epgAdjustments, &S::epgReminders,
    &S::tmdbCacheV2Migrated, &S::tmdbCacheV3MatchingFix, &S::tmdbCacheV4SeriesIdFix, &S::trendingRegion,
    &S::matchFixV6, &S::matchFixV7, &S::matchFixV8, &S::matchFixV9, &S::matchFixV10,
    &S::lastVideoFreeze, &S::liveRebufferLast, &S::lastLiveChannel, &S::startOnLastChannel,
    &S::preferredAudioLang, &S::preferredSubtitleLang, &S::subtitleBottomPct,
    &S::deviceUuid, &S::deviceRegisteredOk, &S::lastCloudSync, &S::guestMode, &S::restoreCredAttempted,
    &S::restoreCredRetryAfterMs, &S::passkeyLastResult, &S::lazyLastResult, &S::remoteDeviceCode,
    &S::lastSpeedTest,
};

constexpr const SettingFamily *kFamilies[] = {&S::pinAttempts, &S::restoreCredentials, &S::activity};
} // namespace

std::span<const BoxSpec *const> allBoxes() { return kAllBoxes; }
std::span<const BoxSpec *const> syncedBoxes() { return std::span<const BoxSpec *const>(kAllBoxes).first(10); }
std::span<const BoxSpec *const> startUpBoxes() { return kStartUpBoxes; }
std::span<const BoxSpec *const> protectedBoxes() { return kProtectedBoxes; }

// Compares the exact name, case included; null means that no such box is declared.
const BoxSpec *findBox(QStringView name)
{
    for (const BoxSpec *box : kAllBoxes) {
        if (box->name == name)
            return box;
    }
    return nullptr;
}

std::span<const SettingKey *const> allSettings() { return kAllSettings; }
std::span<const SettingFamily *const> allSettingFamilies() { return kFamilies; }

const SettingKey *findSetting(QStringView name)
{
    for (const SettingKey *key : kAllSettings) {
        if (key->name == name)
            return key;
    }
    return nullptr;
}

bool isDeviceLocalSettingsKey(QStringView key)
{
    // A declared key is decided by its own reach, before any family is tried, so a matching prefix
    // cannot override it.
    if (const SettingKey *setting = findSetting(key))
        return setting->reach == Reach::deviceLocal;
    for (const SettingFamily *family : kFamilies) {
        // Catches names made at run time: "pin_attempts_x_count" is no declared key, but its
        // prefix makes it device-local.
        if (family->reach == Reach::deviceLocal && key.startsWith(family->prefix))
            return true;
    }
    return false;
}
} // namespace Storage
