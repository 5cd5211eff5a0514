#include "account/cloud_sync_service.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CloudSyncService, DeviceLocalSettingsKeys)
{
    const QStringList local = {
        u"cached_m3u_data_v2"_s,
        u"xtream_cache_channels"_s,
        u"xtream_cache_series"_s,
        u"tv_mode_override"_s,
        u"video_decode_mode"_s,
        u"screen_refresh_rate_mode"_s,
        u"audio_boost_db"_s,
        u"hdr_output_mac"_s,
        u"cached_m3u_url_v2"_s,
        u"cached_epg_url_v1"_s,
        u"trend_m"_s,
        u"trend_s"_s,
        u"xtream_last_update"_s,
        u"m3u_last_update_v2"_s,
        u"last_cloud_sync"_s,
        u"last_trending_update"_s,
        u"broken_streams"_s,
        u"playlist_last_refresh_ts"_s,
        u"tmdb_cache_v2_migrated"_s,
        u"tmdb_cache_v3_matching_fix"_s,
        u"tmdb_cache_v4_series_id_fix"_s,
        u"trending_region_v1"_s,
        u"match_fix_v6"_s,
        u"match_fix_v7"_s,
        u"match_fix_v8_name_collision"_s,
        u"match_fix_v9_type_guess"_s,
        u"epg_urls_migrated"_s,
        u"history_key_recovery_v1"_s,
        u"tivalo_device_uuid"_s,
        u"device_registered_ok"_s,
        u"tunneled_playback"_s,
        u"audio_passthrough_mode"_s,
        u"passthrough_dolby"_s,
        u"passthrough_dts"_s,
        u"dolby_vision_enabled"_s,
        u"hdr_playback_phone"_s,
        u"background_audio"_s,
        u"preload_next_episode"_s,
        u"restore_cred_attempted_v1"_s,
        u"restore_cred_retry_after_ms"_s,
        u"uzak_cihaz_kodu"_s,
        u"auto_profile_id"_s,
        u"current_profile"_s,
        // diagnostics
        u"passkey_last_result"_s,
        u"lazy_last_result"_s,
        u"last_video_freeze"_s,
        u"live_rebuffer_last"_s,
        u"logo_tone_v1"_s,
        // prefixes, the bare prefix included
        u"pin_attempts_"_s,
        u"pin_attempts_1700000000000"_s,
        u"restore_cred_"_s,
        u"restore_cred_token"_s,
        u"activity_"_s,
        u"activity_last_open"_s,
    };
    for (const QString &key : local)
        EXPECT_TRUE(CloudSyncService::isDeviceLocalSettingsKey(key)) << key.toStdString();
}

TEST(CloudSyncService, SynchronisedSettingsKeys)
{
    const QStringList synced = {
        u"profiles"_s,
        u"last_update_prompt_ts"_s,
        u"app_locale"_s,
        u""_s,
        // Near misses: a prefix must stand at the start, and listed names match whole.
        u"pin_attempts"_s,
        u"x_pin_attempts_1"_s,
        u"restore_cred"_s,
        u"activity"_s,
        u"Activity_x"_s,
        u"tv_mode_override2"_s,
        u"TV_MODE_OVERRIDE"_s,
        u" trend_m"_s,
        u"match_fix_v10_same_title"_s,
        u"image_cache_v2_cleanup"_s,
        u"guest_mode"_s,
    };
    for (const QString &key : synced)
        EXPECT_FALSE(CloudSyncService::isDeviceLocalSettingsKey(key)) << key.toStdString();
}
