#pragma once

#include "models/sort_mode.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class Box;
class QCborValue;

// The keys of the `settings` box that the settings model reads or writes. The box holds
// many other keys (profiles, lock-outs, caches, sync markers); the model leaves them alone.
namespace SettingsKeys {
inline constexpr QLatin1StringView m3uUrl{"m3u_url"};
inline constexpr QLatin1StringView updateInterval{"m3u_update_interval"};
inline constexpr QLatin1StringView loginType{"login_type"};
inline constexpr QLatin1StringView xtreamUsername{"xtream_username"};
inline constexpr QLatin1StringView xtreamPassword{"xtream_password"};
inline constexpr QLatin1StringView xtreamServer{"xtream_server"};
inline constexpr QLatin1StringView epgUrl{"epg_url"};
inline constexpr QLatin1StringView epgUrls{"epg_urls"};
inline constexpr QLatin1StringView seekForwardSeconds{"seek_forward_seconds"};
inline constexpr QLatin1StringView seekBackwardSeconds{"seek_backward_seconds"};
inline constexpr QLatin1StringView autoProfileId{"auto_profile_id"};
inline constexpr QLatin1StringView subtitleSizePercent{"subtitle_size_percent"};
inline constexpr QLatin1StringView subtitleBackgroundColor{"subtitle_bg_color"};
inline constexpr QLatin1StringView subtitleTextColor{"subtitle_text_color"};
inline constexpr QLatin1StringView defaultMovieSort{"default_movie_sort"};
inline constexpr QLatin1StringView defaultSeriesSort{"default_series_sort"};
inline constexpr QLatin1StringView userAgent{"user_agent"};
inline constexpr QLatin1StringView bufferSizeMb{"buffer_size_mb"};
inline constexpr QLatin1StringView screenRefreshRateMode{"screen_refresh_rate_mode"};
inline constexpr QLatin1StringView tunneledPlayback{"tunneled_playback"};
inline constexpr QLatin1StringView passthroughDolby{"passthrough_dolby"};
inline constexpr QLatin1StringView passthroughDts{"passthrough_dts"};
inline constexpr QLatin1StringView dolbyVisionEnabled{"dolby_vision_enabled"};
inline constexpr QLatin1StringView hdrPlaybackPhone{"hdr_playback_phone"};
inline constexpr QLatin1StringView hdrOutputMac{"hdr_output_mac"};
inline constexpr QLatin1StringView preloadNextEpisode{"preload_next_episode"};
inline constexpr QLatin1StringView backgroundAudio{"background_audio"};
inline constexpr QLatin1StringView tvModeOverride{"tv_mode_override"};
inline constexpr QLatin1StringView audioBoostDb{"audio_boost_db"};
// Beside the settings: the one-time guide migration flag and legacy keys read, never written.
inline constexpr QLatin1StringView epgUrlsMigrated{"epg_urls_migrated"};
inline constexpr QLatin1StringView audioPassthroughMode{"audio_passthrough_mode"};
inline constexpr QLatin1StringView matchContentRefreshRate{"match_content_refresh_rate"};
} // namespace SettingsKeys

// The immutable snapshot of the 29 device-wide settings; the defaults are the values when
// a key is absent. Only SettingsNotifier replaces it.
struct SettingsState {
    QString m3uUrl;
    qint64 updateIntervalHours = 72;
    QString loginType = QStringLiteral("m3u");
    QString xtreamUsername;
    QString xtreamPassword;
    QString xtreamServer;
    QString epgUrl;
    QStringList epgUrls;
    qint64 seekForwardSeconds = 10;
    qint64 seekBackwardSeconds = 10;
    QString autoProfileId;
    qint64 subtitleSizePercent = 100;
    quint32 subtitleBackgroundColor = 0x00000000; // 0xAARRGGBB, as stored
    quint32 subtitleTextColor = 0xFFFFFFFF;
    SortMode defaultMovieSort = SortMode::defaultOrder;
    SortMode defaultSeriesSort = SortMode::defaultOrder;
    QString userAgent = QStringLiteral("Tivalo/1.0");
    qint64 bufferSizeMB = 32;
    QString screenRefreshRateMode = QStringLiteral("default");
    bool tunneledPlayback = false;
    bool passthroughDolby = true;
    bool passthroughDts = true;
    bool dolbyVisionEnabled = true;
    bool hdrPlaybackPhone = false;
    bool hdrOutputMac = false;
    bool preloadNextEpisode = false;
    bool backgroundAudio = false;
    QString tvModeOverride = QStringLiteral("auto");
    double audioBoostDb = 3.5;

    bool operator==(const SettingsState &) const = default;

    // Copies with one field replaced (the fields that operations change; the others are only
    // ever read from the box).
    SettingsState withM3uUrl(const QString &value) const;
    SettingsState withUpdateIntervalHours(qint64 value) const;
    SettingsState withLoginType(const QString &value) const;
    SettingsState withXtreamUsername(const QString &value) const;
    SettingsState withXtreamPassword(const QString &value) const;
    SettingsState withXtreamServer(const QString &value) const;
    SettingsState withEpgUrls(const QStringList &value) const;
    SettingsState withSeekForwardSeconds(qint64 value) const;
    SettingsState withSeekBackwardSeconds(qint64 value) const;
    SettingsState withAutoProfileId(const QString &value) const;
    SettingsState withSubtitleSizePercent(qint64 value) const;
    SettingsState withSubtitleBackgroundColor(quint32 value) const;
    SettingsState withSubtitleTextColor(quint32 value) const;
    SettingsState withDefaultMovieSort(SortMode value) const;
    SettingsState withDefaultSeriesSort(SortMode value) const;
    SettingsState withUserAgent(const QString &value) const;
    SettingsState withBufferSizeMB(qint64 value) const;
    SettingsState withScreenRefreshRateMode(const QString &value) const;
    SettingsState withHdrOutputMac(bool value) const;
    SettingsState withAudioBoostDb(double value) const;
};

// Holds the settings snapshot and changes it through named operations. Each operation
// starts its box writes in order without waiting for them (a failed write is logged with
// its key) and publishes the new snapshot at once. Keys of other subsystems in the box are
// never touched.
class SettingsNotifier : public QObject {
    Q_OBJECT
public:
    // Holds the open `settings` box for its whole life and builds the first snapshot.
    // `tvMode`: the interface runs in TV mode, which changes some defaults.
    explicit SettingsNotifier(std::shared_ptr<Box> settingsBox, bool tvMode = false, QObject *parent = nullptr);
    ~SettingsNotifier() override;

    const SettingsState &state() const { return m_state; }

    // Rebuilds the snapshot from the box (after cloud pulls, restores and wipes wrote to it).
    void invalidate();

    void saveM3uUrl(const QString &url);
    void saveXtreamCodes(const QString &server, const QString &username, const QString &password);
    void saveUpdateInterval(qint64 hours);
    void addEpgUrl(const QString &url);
    void removeEpgUrl(const QString &url);
    void saveSeekForward(qint64 seconds);
    void saveSeekBackward(qint64 seconds);
    void saveAutoProfileId(const QString &profileId);
    void saveSubtitleSize(qint64 percent);
    void saveSubtitleBackgroundColor(quint32 color);
    void saveSubtitleTextColor(quint32 color);
    void saveDefaultMovieSort(SortMode mode);
    void saveDefaultSeriesSort(SortMode mode);
    void saveUserAgent(const QString &userAgent);
    void saveBufferSize(qint64 megabytes);
    void saveScreenRefreshRateMode(const QString &mode);
    void saveAudioBoostDb(double decibels);
    // Removes the active playlist's six keys; the other settings stay.
    void clearSettings();

    // The M3U address of an Xtream Codes account: the trimmed server without one trailing
    // "/", then "/get.php" with the form-encoded trimmed username and password.
    static QString xtreamM3uUrl(const QString &server, const QString &username, const QString &password);

signals:
    void stateChanged();

private:
    SettingsState build();
    void publish(const SettingsState &next);
    void write(QLatin1StringView key, const QCborValue &value);
    void remove(QLatin1StringView key);

    std::shared_ptr<Box> m_box;
    bool m_tvMode = false;
    SettingsState m_state;
};
