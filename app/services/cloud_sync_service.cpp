#include "services/cloud_sync_service.h"

#include "platform/box_store.h"

#include <QSet>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
// Caches, per-device playback and display choices, migration flags and this device's
// identity and registration.
const QSet<QString> &deviceLocalKeys()
{
    static const QSet<QString> keys = {
        u"cached_m3u_data_v2"_s,
        u"xtream_cache_channels"_s,
        u"xtream_cache_series"_s,
        u"tv_mode_override"_s,
        u"video_decode_mode"_s,
        u"screen_refresh_rate_mode"_s,
        u"audio_boost_db"_s,
        u"hdr_output_mac"_s,
        u"cached_m3u_url_v2"_s,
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
        // Diagnostics of this device's last runs.
        u"passkey_last_result"_s,
        u"lazy_last_result"_s,
        u"last_video_freeze"_s,
        u"live_rebuffer_last"_s,
        u"logo_tone_v1"_s,
    };
    return keys;
}

// Lock-out counters, restore-credential state and activity-ping stamps.
const QStringList &deviceLocalPrefixes()
{
    static const QStringList prefixes = {u"pin_attempts_"_s, u"restore_cred_"_s, u"activity_"_s};
    return prefixes;
}
} // namespace

bool CloudSyncService::isDeviceLocalSettingsKey(const QString &key)
{
    if (deviceLocalKeys().contains(key))
        return true;
    for (const QString &prefix : deviceLocalPrefixes()) {
        if (key.startsWith(prefix))
            return true;
    }
    return false;
}

QCoro::Task<void> CloudSyncService::pushToCloud()
{
    co_return;
}

QCoro::Task<void> CloudSyncService::pullFromCloud(bool)
{
    co_return;
}

QCoro::Task<void> CloudSyncService::pullForFirstGate()
{
    co_await pullFromCloud();
}

QCoro::Task<void> CloudSyncService::checkSelfRevokedNow()
{
    // No device registration exists yet, so there is no row to find revoked.
    co_return;
}

void CloudSyncService::startRealtime() {}

bool CloudSyncService::selfDeviceRegistered() const
{
    const std::shared_ptr<Box> settings = m_boxes.openedBox(u"settings"_s);
    return settings && settings->get(u"device_registered_ok"_s).isTrue();
}

void CloudSyncService::setOnRemoteSessionEnded(RemoteSessionEndedHook hook) { m_remoteSessionEnded = std::move(hook); }

const CloudSyncService::RemoteSessionEndedHook &CloudSyncService::onRemoteSessionEnded() const
{
    return m_remoteSessionEnded;
}
