#pragma once

#include "storage/sort_mode.h"
#include "storage/storage_schema.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class Box;
class QCborValue;

// The immutable snapshot of the 29 device-wide settings; the defaults are the values when
// a key is absent. Only SettingsNotifier replaces it.
struct SettingsState {
    QString m3uUrl;
    qint64 updateIntervalHours = Storage::Settings::updateInterval.fallback;
    QString loginType = QString(Storage::Settings::loginType.fallback);
    QString xtreamUsername;
    QString xtreamPassword;
    QString xtreamServer;
    QString epgUrl;
    QStringList epgUrls;
    qint64 seekForwardSeconds = Storage::Settings::seekForwardSeconds.fallback;
    qint64 seekBackwardSeconds = Storage::Settings::seekBackwardSeconds.fallback;
    QString autoProfileId;
    qint64 subtitleSizePercent = Storage::Settings::subtitleSizePercent.fallback;
    quint32 subtitleBackgroundColor = Storage::Settings::subtitleBackgroundColor.fallbackArgb; // 0xAARRGGBB
    quint32 subtitleTextColor = Storage::Settings::subtitleTextColor.fallbackArgb;
    SortMode defaultMovieSort = Storage::Settings::defaultMovieSort.fallback;
    SortMode defaultSeriesSort = Storage::Settings::defaultSeriesSort.fallback;
    QString userAgent = QString(Storage::Settings::userAgent.fallback);
    qint64 bufferSizeMB = Storage::Settings::bufferSizeMb.fallback;
    QString screenRefreshRateMode = QString(Storage::Settings::screenRefreshRateMode.fallback);
    bool tunneledPlayback = Storage::Settings::tunneledPlayback.fallback;
    bool passthroughDolby = Storage::Settings::passthroughDolby.fallback;
    bool passthroughDts = Storage::Settings::passthroughDts.fallback;
    bool dolbyVisionEnabled = Storage::Settings::dolbyVisionEnabled.fallback;
    bool hdrPlaybackPhone = Storage::Settings::hdrPlaybackPhone.fallback;
    bool hdrOutputMac = Storage::Settings::hdrOutputMac.fallback;
    bool preloadNextEpisode = Storage::Settings::preloadNextEpisode.fallback;
    bool backgroundAudio = Storage::Settings::backgroundAudio.fallback;
    QString tvModeOverride = QString(Storage::Settings::tvModeOverride.fallback);
    double audioBoostDb = Storage::Settings::audioBoostDb.fallback;

    bool operator==(const SettingsState &) const = default;

    // A copy with the field of `key` replaced; `key` must be one of the 29 settings.
    SettingsState with(const Storage::TextSetting &key, const QString &value) const;
    SettingsState with(const Storage::IntegerSetting &key, qint64 value) const;
    SettingsState with(const Storage::RealSetting &key, double value) const;
    SettingsState with(const Storage::BoolSetting &key, bool value) const;
    SettingsState with(const Storage::ColourSetting &key, quint32 argb) const;
    SettingsState with(const Storage::SortModeSetting &key, SortMode value) const;
    SettingsState with(const Storage::TextListSetting &key, const QStringList &value) const;
};

// Holds the settings snapshot and changes it through `set` and named operations. Each one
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

    // Writes one of the 29 settings (in its stored form) and publishes the snapshot with it.
    void set(const Storage::TextSetting &key, const QString &value);
    void set(const Storage::IntegerSetting &key, qint64 value);
    void set(const Storage::RealSetting &key, double value);
    void set(const Storage::BoolSetting &key, bool value);
    void set(const Storage::ColourSetting &key, quint32 argb);
    void set(const Storage::SortModeSetting &key, SortMode value);
    void set(const Storage::TextListSetting &key, const QStringList &value);

    // The operations that write more than the one key, or derive what they store.
    void saveM3uUrl(const QString &url);
    void saveXtreamCodes(const QString &server, const QString &username, const QString &password);
    // Appends the trimmed address when it is a new http or https address.
    void addEpgUrl(const QString &url);
    void removeEpgUrl(const QString &url);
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
    void write(const Storage::SettingKey &key, const QCborValue &value);
    void remove(const Storage::SettingKey &key);

    std::shared_ptr<Box> m_box;
    bool m_tvMode = false;
    SettingsState m_state;
};
