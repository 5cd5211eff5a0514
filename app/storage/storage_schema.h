#pragma once

#include "storage/sort_mode.h"

#include <QLatin1StringView>
#include <QStringView>
#include <span>

// Every box name and every key of the `settings` box, declared once with its kind, default,
// owner and reach. Code names a box or a setting through these descriptors, never by a
// string of its own; a test scans the sources for quoted copies of the names below.
namespace Storage {

// Whether a box or key travels with the user (cloud sync, backups) or stays on this device.
enum class Reach : quint8 { synced, deviceLocal };

// The module that writes a box or key (readers may be anywhere).
enum class Owner : quint8 {
    startUp,       // start-up sequence and its one-time migrations
    settings,      // SettingsNotifier
    profiles,      // profile notifiers and PIN security
    catalogue,     // ChannelNotifier, its loading, caches and trending rows
    metadata,      // TMDB cache, matcher and their migrations
    player,        // player, its track preferences and playback diagnostics
    downloads,     // downloads and recording plans
    cloudSync,     // CloudSyncService, DeviceIdentity, DeviceGuardService
    account,       // AuthService and sign-in helpers
    backup,        // backup export, import and restore journal
    feedback,      // FeedbackService
    remotePlaylists,
    updateCheck,
    guide,         // EpgService and ReminderService
    networkTools,  // the network tools screen's speed test
};

struct BoxSpec {
    QLatin1StringView name;
    Reach reach;
    bool encrypted; // sealed under the device key in the encrypted folder
    bool lazy;      // only keys in memory
    Owner owner;
    // Entries fetched again when missing: opened by name it is a cache box (BoxOptions::cache).
    bool cache = false;
};

// How a settings value is stored in the box.
enum class Kind : quint8 {
    text,
    integer,  // 64-bit; times are epoch milliseconds
    real,     // a stored integer reads as a real
    boolean,
    colour,   // (alpha << 24) | (red << 16) | (green << 8) | blue
    sortMode, // the index of the SortMode value
    textList,
    value,    // a map or list whose shape its owner defines
};

struct SettingKey {
    QLatin1StringView name;
    Kind kind;
    Reach reach;
    Owner owner;
};

// Typed descriptors: the default is the value read when the key is absent.
struct TextSetting : SettingKey {
    constexpr TextSetting(const char *key, Reach r, Owner o, const char *fallback = "")
        : SettingKey{QLatin1StringView(key), Kind::text, r, o}, fallback(fallback) {}
    QLatin1StringView fallback;
};
struct IntegerSetting : SettingKey {
    constexpr IntegerSetting(const char *key, Reach r, Owner o, qint64 fallback = 0)
        : SettingKey{QLatin1StringView(key), Kind::integer, r, o}, fallback(fallback) {}
    qint64 fallback;
};
struct RealSetting : SettingKey {
    constexpr RealSetting(const char *key, Reach r, Owner o, double fallback = 0)
        : SettingKey{QLatin1StringView(key), Kind::real, r, o}, fallback(fallback) {}
    double fallback;
};
struct BoolSetting : SettingKey {
    constexpr BoolSetting(const char *key, Reach r, Owner o, bool fallback = false)
        : SettingKey{QLatin1StringView(key), Kind::boolean, r, o}, fallback(fallback) {}
    bool fallback;
};
struct ColourSetting : SettingKey {
    constexpr ColourSetting(const char *key, Reach r, Owner o, quint32 fallbackArgb)
        : SettingKey{QLatin1StringView(key), Kind::colour, r, o}, fallbackArgb(fallbackArgb) {}
    quint32 fallbackArgb;
};
struct SortModeSetting : SettingKey {
    constexpr SortModeSetting(const char *key, Reach r, Owner o, SortMode fallback = SortMode::defaultOrder)
        : SettingKey{QLatin1StringView(key), Kind::sortMode, r, o}, fallback(fallback) {}
    SortMode fallback;
};
struct TextListSetting : SettingKey { // default: the empty list
    constexpr TextListSetting(const char *key, Reach r, Owner o)
        : SettingKey{QLatin1StringView(key), Kind::textList, r, o} {}
};
struct ValueSetting : SettingKey { // default: absent
    constexpr ValueSetting(const char *key, Reach r, Owner o)
        : SettingKey{QLatin1StringView(key), Kind::value, r, o} {}
};

// A family of settings keys that share a prefix (the rest names a profile, a scope...).
struct SettingFamily {
    QLatin1StringView prefix;
    Reach reach;
    Owner owner;
};

constexpr Reach kSynced = Reach::synced;
constexpr Reach kLocal = Reach::deviceLocal;

namespace Boxes {
// The ten synchronised boxes, in their synchronisation order (also the backup order).
inline constexpr BoxSpec playlists{QLatin1StringView("playlists"), kSynced, true, false, Owner::settings};
inline constexpr BoxSpec settings{QLatin1StringView("settings"), kSynced, true, false, Owner::settings};
inline constexpr BoxSpec history{QLatin1StringView("history"), kSynced, true, false, Owner::player};
inline constexpr BoxSpec historyMeta{QLatin1StringView("history_meta"), kSynced, true, false, Owner::player};
inline constexpr BoxSpec historyTs{QLatin1StringView("history_ts"), kSynced, true, false, Owner::player};
inline constexpr BoxSpec favorites{QLatin1StringView("favorites"), kSynced, true, false, Owner::catalogue};
inline constexpr BoxSpec durations{QLatin1StringView("durations"), kSynced, true, false, Owner::player};
inline constexpr BoxSpec sortOrders{QLatin1StringView("sort_orders"), kSynced, true, false, Owner::catalogue};
inline constexpr BoxSpec customNames{QLatin1StringView("custom_names"), kSynced, true, false, Owner::catalogue};
inline constexpr BoxSpec customGroups{QLatin1StringView("custom_groups"), kSynced, true, false, Owner::catalogue};
// Encrypted, device-local.
inline constexpr BoxSpec downloads{QLatin1StringView("downloads"), kLocal, true, false, Owner::downloads};
inline constexpr BoxSpec recordingPlans{QLatin1StringView("recording_plans"), kLocal, true, false, Owner::downloads};
inline constexpr BoxSpec channelTrackPrefs{QLatin1StringView("channel_track_prefs"), kLocal, true, false, Owner::player};
inline constexpr BoxSpec backupJournal{QLatin1StringView("backup_journal"), kLocal, true, false, Owner::backup};
inline constexpr BoxSpec xtreamInfo{QLatin1StringView("xtream_info"), kLocal, true, true, Owner::catalogue};
// Plain boxes.
inline constexpr BoxSpec profiles{QLatin1StringView("profiles"), kLocal, false, false, Owner::profiles};
inline constexpr BoxSpec syncMeta{QLatin1StringView("sync_meta"), kLocal, false, false, Owner::cloudSync};
inline constexpr BoxSpec feedbackOutbox{QLatin1StringView("feedback_outbox"), kLocal, false, false, Owner::feedback};
inline constexpr BoxSpec tmdbCache{QLatin1StringView("tmdb_cache"), kLocal, false, false, Owner::metadata, true};
inline constexpr BoxSpec tmdbMappings{QLatin1StringView("tmdb_mappings_v5"), kLocal, false, false, Owner::metadata,
                                      true};
inline constexpr BoxSpec xtreamTvArchive{QLatin1StringView("xtream_tv_archive"), kLocal, false, false,
                                         Owner::catalogue};
// The catalogue cache of earlier versions, moved into the snapshot files once; never opened
// at start.
inline constexpr BoxSpec catalogCache{QLatin1StringView("catalog_cache"), kLocal, false, true, Owner::catalogue};
// The player's rebuffer and freeze notes: written while streams play, so kept out of the
// synchronised `settings` box; opened by the player on first use.
inline constexpr BoxSpec playerDiagnostics{QLatin1StringView("player_diagnostics"), kLocal, false, false,
                                           Owner::player};
} // namespace Boxes

// Keys of the `settings` box.
namespace Settings {
using O = Owner;
// The settings model's 29 settings, in the order of SettingsState.
inline constexpr TextSetting m3uUrl{"m3u_url", kSynced, O::settings};
inline constexpr IntegerSetting updateInterval{"m3u_update_interval", kSynced, O::settings, 72};
inline constexpr TextSetting loginType{"login_type", kSynced, O::settings, "m3u"};
inline constexpr TextSetting xtreamUsername{"xtream_username", kSynced, O::settings};
inline constexpr TextSetting xtreamPassword{"xtream_password", kSynced, O::settings};
inline constexpr TextSetting xtreamServer{"xtream_server", kSynced, O::settings};
inline constexpr TextSetting epgUrl{"epg_url", kSynced, O::settings}; // legacy single guide address, read only
inline constexpr TextListSetting epgUrls{"epg_urls", kSynced, O::settings};
inline constexpr IntegerSetting seekForwardSeconds{"seek_forward_seconds", kSynced, O::settings, 10};
inline constexpr IntegerSetting seekBackwardSeconds{"seek_backward_seconds", kSynced, O::settings, 10};
inline constexpr TextSetting autoProfileId{"auto_profile_id", kLocal, O::settings};
inline constexpr IntegerSetting subtitleSizePercent{"subtitle_size_percent", kSynced, O::settings, 100};
inline constexpr ColourSetting subtitleBackgroundColor{"subtitle_bg_color", kSynced, O::settings, 0x00000000};
inline constexpr ColourSetting subtitleTextColor{"subtitle_text_color", kSynced, O::settings, 0xFFFFFFFF};
inline constexpr SortModeSetting defaultMovieSort{"default_movie_sort", kSynced, O::settings};
inline constexpr SortModeSetting defaultSeriesSort{"default_series_sort", kSynced, O::settings};
inline constexpr TextSetting userAgent{"user_agent", kSynced, O::settings, "Tivalo/1.0"};
inline constexpr IntegerSetting bufferSizeMb{"buffer_size_mb", kSynced, O::settings, 32};
// Absent: "auto" in TV mode or with the legacy flag below, else this default.
inline constexpr TextSetting screenRefreshRateMode{"screen_refresh_rate_mode", kLocal, O::settings, "default"};
inline constexpr BoolSetting tunneledPlayback{"tunneled_playback", kLocal, O::settings, false};
// Absent: false when the legacy `audioPassthroughMode` holds "decode", else this default.
inline constexpr BoolSetting passthroughDolby{"passthrough_dolby", kLocal, O::settings, true};
inline constexpr BoolSetting passthroughDts{"passthrough_dts", kLocal, O::settings, true};
inline constexpr BoolSetting dolbyVisionEnabled{"dolby_vision_enabled", kLocal, O::settings, true};
inline constexpr BoolSetting hdrPlaybackPhone{"hdr_playback_phone", kLocal, O::settings, false};
inline constexpr BoolSetting hdrOutputMac{"hdr_output_mac", kLocal, O::settings, false};
inline constexpr BoolSetting preloadNextEpisode{"preload_next_episode", kLocal, O::settings, false};
inline constexpr BoolSetting backgroundAudio{"background_audio", kLocal, O::settings, false};
inline constexpr TextSetting tvModeOverride{"tv_mode_override", kLocal, O::settings, "auto"};
inline constexpr RealSetting audioBoostDb{"audio_boost_db", kLocal, O::settings, 3.5};
// Beside the settings: the one-time guide migration flag and legacy keys, read, never written.
inline constexpr BoolSetting epgUrlsMigrated{"epg_urls_migrated", kLocal, O::settings};
inline constexpr TextSetting audioPassthroughMode{"audio_passthrough_mode", kLocal, O::settings};
inline constexpr BoolSetting matchContentRefreshRate{"match_content_refresh_rate", kSynced, O::settings};
inline constexpr TextSetting videoDecodeMode{"video_decode_mode", kLocal, O::player};

// Profiles: the list of UserProfile maps and the current profile's map.
inline constexpr ValueSetting profiles{"profiles", kSynced, O::profiles};
inline constexpr ValueSetting currentProfile{"current_profile", kLocal, O::profiles};
// The device's parental PIN as a PinSecurity hash (older installs: plain or SHA-256 hex).
inline constexpr TextSetting parentalPinHash{"parental_pin_hash", kLocal, O::profiles};

// Start-up.
inline constexpr TextSetting appLocale{"app_locale", kSynced, O::startUp};
inline constexpr BoolSetting historyKeyRecovery{"history_key_recovery_v1", kLocal, O::startUp};
inline constexpr BoolSetting imageCacheCleanup{"image_cache_v2_cleanup", kSynced, O::startUp};
inline constexpr IntegerSetting lastUpdatePromptTs{"last_update_prompt_ts", kSynced, O::updateCheck};

// Catalogue loading, its caches (the first three also name the catalogue cache files) and
// the trending rows.
inline constexpr TextSetting cachedM3uData{"cached_m3u_data_v2", kLocal, O::catalogue};
inline constexpr TextSetting xtreamCacheChannels{"xtream_cache_channels", kLocal, O::catalogue};
inline constexpr TextSetting xtreamCacheSeries{"xtream_cache_series", kLocal, O::catalogue};
inline constexpr TextSetting cachedM3uUrl{"cached_m3u_url_v2", kLocal, O::catalogue};
inline constexpr IntegerSetting m3uLastUpdate{"m3u_last_update_v2", kLocal, O::catalogue};
inline constexpr TextSetting cachedXtreamSource{"cached_xtream_source_v1", kSynced, O::catalogue};
// The guide address the header of the playlist in the snapshot named; absent when it named none.
inline constexpr TextSetting cachedEpgUrl{"cached_epg_url_v1", kLocal, O::catalogue};
inline constexpr IntegerSetting xtreamLastUpdate{"xtream_last_update", kLocal, O::catalogue};
inline constexpr IntegerSetting playlistLastRefreshTs{"playlist_last_refresh_ts", kLocal, O::catalogue};
inline constexpr ValueSetting brokenStreams{"broken_streams", kLocal, O::catalogue};
inline constexpr ValueSetting hiddenCategories{"hidden_categories", kSynced, O::catalogue};
inline constexpr ValueSetting trendMovies{"trend_m", kLocal, O::catalogue};
inline constexpr ValueSetting trendSeries{"trend_s", kLocal, O::catalogue};
inline constexpr ValueSetting heroMovies{"hero_m", kSynced, O::catalogue}; // legacy, only deleted
inline constexpr ValueSetting heroSeries{"hero_s", kSynced, O::catalogue}; // legacy, only deleted
inline constexpr IntegerSetting lastTrendingUpdate{"last_trending_update", kLocal, O::catalogue};
inline constexpr ValueSetting logoTone{"logo_tone_v1", kLocal, O::catalogue};

// The guide: per-channel corrections (keys are digests, nothing of the user in clear; they
// follow the user) and programme reminders (armed on this device only).
inline constexpr ValueSetting epgAdjustments{"epg_adjustments", kSynced, O::guide};
inline constexpr ValueSetting epgReminders{"epg_reminders", kLocal, O::guide};

// One-time TMDB cache and matching migrations.
inline constexpr BoolSetting tmdbCacheV2Migrated{"tmdb_cache_v2_migrated", kLocal, O::metadata};
inline constexpr BoolSetting tmdbCacheV3MatchingFix{"tmdb_cache_v3_matching_fix", kLocal, O::metadata};
inline constexpr BoolSetting tmdbCacheV4SeriesIdFix{"tmdb_cache_v4_series_id_fix", kLocal, O::metadata};
inline constexpr BoolSetting trendingRegion{"trending_region_v1", kLocal, O::metadata};
inline constexpr BoolSetting matchFixV6{"match_fix_v6", kLocal, O::metadata};
inline constexpr BoolSetting matchFixV7{"match_fix_v7", kLocal, O::metadata};
inline constexpr BoolSetting matchFixV8{"match_fix_v8_name_collision", kLocal, O::metadata};
inline constexpr BoolSetting matchFixV9{"match_fix_v9_type_guess", kLocal, O::metadata};
inline constexpr BoolSetting matchFixV10{"match_fix_v10_same_title", kSynced, O::metadata};

// Playback diagnostics. Written into box `player_diagnostics` under the same names; a
// `settings` box of an earlier version may still hold them (read as a fallback, never synced).
inline constexpr ValueSetting lastVideoFreeze{"last_video_freeze", kLocal, O::player};
inline constexpr ValueSetting liveRebufferLast{"live_rebuffer_last", kLocal, O::player};
// The last live channel opened on this device (JSON text of the item, credential-free).
inline constexpr TextSetting lastLiveChannel{"last_live_channel", kLocal, O::player};
// Preferred track languages (text; absent: none).
inline constexpr TextSetting preferredAudioLang{"preferred_audio_lang", kSynced, O::player};
inline constexpr TextSetting preferredSubtitleLang{"preferred_subtitle_lang", kSynced, O::player};
// How high subtitles sit above the bottom edge, in percent of the video's height (0..40).
inline constexpr RealSetting subtitleBottomPct{"subtitle_bottom_pct", kSynced, O::player, 6};
// Whether the dashboard starts on the last live channel.
inline constexpr BoolSetting startOnLastChannel{"start_on_last_channel", kSynced, O::player};

// Account, device and cloud sync.
inline constexpr TextSetting deviceUuid{"tivalo_device_uuid", kLocal, O::cloudSync};
inline constexpr BoolSetting deviceRegisteredOk{"device_registered_ok", kLocal, O::cloudSync};
inline constexpr IntegerSetting lastCloudSync{"last_cloud_sync", kLocal, O::cloudSync};
inline constexpr BoolSetting guestMode{"guest_mode", kSynced, O::account};
inline constexpr BoolSetting restoreCredAttempted{"restore_cred_attempted_v1", kLocal, O::account};
inline constexpr IntegerSetting restoreCredRetryAfterMs{"restore_cred_retry_after_ms", kLocal, O::account};
inline constexpr ValueSetting passkeyLastResult{"passkey_last_result", kLocal, O::account};
inline constexpr ValueSetting lazyLastResult{"lazy_last_result", kLocal, O::account};
inline constexpr TextSetting remoteDeviceCode{"uzak_cihaz_kodu", kLocal, O::remotePlaylists};

// The last speed test's figures (a map of `ts`, `down`, `up`, `latency`, `jitter`): they
// describe this device's line, so cloud sync never carries them.
inline constexpr ValueSetting lastSpeedTest{"last_speed_test", kLocal, O::networkTools};

// Families: "pin_attempts_<scope>_count" / "_until", and two device-local groups.
inline constexpr SettingFamily pinAttempts{QLatin1StringView("pin_attempts_"), kLocal, O::profiles};
inline constexpr SettingFamily restoreCredentials{QLatin1StringView("restore_cred_"), kLocal, O::account};
inline constexpr SettingFamily activity{QLatin1StringView("activity_"), kLocal, O::cloudSync};
} // namespace Settings

// Folders of the documents folder that hold files rather than boxes.
namespace Folders {
// Playlist files the user imported, sealed under the device's file key.
inline constexpr QLatin1StringView playlists{"playlists"};
} // namespace Folders

// The fields of one entry of box `playlists` that name its source: the same names as the
// settings that activating the entry fills.
namespace PlaylistEntry {
inline constexpr QLatin1StringView m3uUrl = Settings::m3uUrl.name;
inline constexpr QLatin1StringView xtreamServer = Settings::xtreamServer.name;
inline constexpr QLatin1StringView xtreamUsername = Settings::xtreamUsername.name;
inline constexpr QLatin1StringView xtreamPassword = Settings::xtreamPassword.name;
} // namespace PlaylistEntry

// The keys of box `player_diagnostics`.
namespace PlayerDiagnostics {
inline constexpr QLatin1StringView liveRebufferLast = Settings::liveRebufferLast.name;
inline constexpr QLatin1StringView lastVideoFreeze = Settings::lastVideoFreeze.name;
} // namespace PlayerDiagnostics

// Every declared box, in the order above (the ten synchronised ones first, in their order).
std::span<const BoxSpec *const> allBoxes();
// The ten synchronised boxes in their synchronisation order.
std::span<const BoxSpec *const> syncedBoxes();
// The boxes opened by name at start-up, in their opening order.
std::span<const BoxSpec *const> startUpBoxes();
// The boxes sealed under the device key when opened by name (the lazy `xtream_info` is opened
// by its owner).
std::span<const BoxSpec *const> protectedBoxes();
const BoxSpec *findBox(QStringView name);

std::span<const SettingKey *const> allSettings();
std::span<const SettingFamily *const> allSettingFamilies();
const SettingKey *findSetting(QStringView name);

// True for the settings keys that never synchronise, never go into a backup and are never
// overwritten by one: the device-local keys and families above. False for unknown keys.
bool isDeviceLocalSettingsKey(QStringView key);

} // namespace Storage
