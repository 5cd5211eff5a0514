#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The transfer characteristic of the picture.
enum class HdrType { sdr, hdr10, hlg };

// "SDR", "HDR10", "HLG".
QString displayNameOf(HdrType type);
// "HdrType.sdr"...
QString textOf(HdrType type);

// The facts of the playing stream, computed from libmpv's video and audio parameters:
// picture size, HDR kind, bit depth, BT.2020 primaries, audio channels, and whether an HDR
// picture is shown tone-mapped to SDR. Immutable.
class MediaFormatInfo {
public:
    MediaFormatInfo() = default;
    MediaFormatInfo(int width, int height, HdrType hdrType, int bitDepth, bool bt2020, int audioChannels, bool toneMapped);

    // From the player's video and audio parameter records (libmpv's `video-params` and
    // `audio-params`); an empty audio record means none.
    static MediaFormatInfo fromMpv(const QVariantMap &video, const QVariantMap &audio);

    int width() const { return m_width; }
    int height() const { return m_height; }
    HdrType hdrType() const { return m_hdrType; }
    int bitDepth() const { return m_bitDepth; }
    bool isBt2020() const { return m_bt2020; }
    int audioChannels() const { return m_audioChannels; }
    bool isToneMapped() const { return m_toneMapped; }

    bool isFullHd() const;
    bool isHd() const;
    // At most four: resolution, HDR, depth, audio.
    QStringList badges() const;
    QString hdrSummary() const;
    QString audioSummary() const;
    std::optional<QString> channelLayout() const;

    bool operator==(const MediaFormatInfo &) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    HdrType m_hdrType = HdrType::sdr;
    int m_bitDepth = 0;
    bool m_bt2020 = false;
    int m_audioChannels = 0;
    bool m_toneMapped = false;
};

size_t qHash(const MediaFormatInfo &info, size_t seed = 0);

// The look of one badge of the badge row.
enum class FormatBadgeClass { accent, resolution, other };
FormatBadgeClass badgeClassOf(const QString &badge);
