/*
 * Holds the part of the player that does not depend on an engine: checks on a media's address and
 * headers, track labels, and the last values reported. Each report function compares with the
 * stored value, stores the new one and then emits, so repeated reports are mostly silent and a
 * slot that reads the player back finds the new value. resetReportedValues takes the values back
 * to their start through the same functions, so listeners hear of it as of any other change.
 */
#include "playback/player_engine.h"

#include "playback/language_names.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
bool isTokenCharacter(QChar c)
{
    // RFC 9110 token: visible ASCII except separators.
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
        return false;
    return !QStringView(u"()<>@,;:\\\"/[]?={}").contains(c);
}
} // namespace

// With a language and the title "Commentary" the label is the language's name, a dash and
// "Commentary". Without a language it is the title alone, and without either the track's id, so a
// track with an id has a label.
QString trackLabelOf(const PlayerTrack &track, bool languagePresent)
{
    const bool hasTitle = !track.title.isEmpty();
    if (languagePresent) {
        const QString name = LanguageNames::of(track.language);
        return hasTitle ? name + u" — "_s + track.title : name;
    }
    return hasTitle ? track.title : track.id;
}

QString trackLabelOf(const PlayerTrack &track)
{
    // The engine reports no language as an empty text: only a non-empty one is present.
    return trackLabelOf(track, !track.language.isEmpty());
}

bool PlayerTrack::isReal() const
{
    // The ids "auto" and "no" stand for a choice, not for a track of the media.
    return id != u"auto"_s && id != u"no"_s;
}

PlayerTrack PlayerTrack::automatic()
{
    return PlayerTrack{u"auto"_s, {}, {}};
}

PlayerTrack PlayerTrack::none()
{
    return PlayerTrack{u"no"_s, {}, {}};
}

PlayerTracks PlayerTracks::initial()
{
    const QList<PlayerTrack> entries{PlayerTrack::automatic(), PlayerTrack::none()};
    // All three lists start with the same two choices, automatic first, so they are never empty
    // before the media's own tracks are known.
    return PlayerTracks{entries, entries, entries};
}

PlayerMedia PlayerMedia::stream(const QString &url)
{
    PlayerMedia media;
    media.url = url;
    return media;
}

PlayerMedia PlayerMedia::download(const QString &fileUrl)
{
    PlayerMedia media;
    media.url = fileUrl;
    // The origin selects the rule in refusalOf: a download is held to local files, not to the
    // stream schemes.
    media.origin = MediaOrigin::download;
    return media;
}

namespace PlayerAddress {
bool isAcceptedStreamUrl(const QString &url)
{
    // Strict parsing makes a malformed address invalid, where the tolerant mode would correct it
    // and let a different text through than the one given.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    // Multicast receivers may leave the host out ("udp://@:1234"); servers may not.
    if (scheme == "udp"_L1 || scheme == "rtp"_L1)
        return true;
    static constexpr QLatin1StringView kServerSchemes[] = {"http"_L1, "https"_L1, "rtmp"_L1, "rtsp"_L1};
    for (QLatin1StringView accepted : kServerSchemes) {
        if (scheme == accepted)
            return !parsed.host().isEmpty();
    }
    return false;
}

bool isSafeHeader(const PlayerHeader &header)
{
    // Tested on its own because the loop below would accept an empty name without looking at a
    // character.
    if (header.name.isEmpty())
        return false;
    for (QChar c : header.name) {
        if (!isTokenCharacter(c))
            return false;
    }
    for (QChar c : header.value) {
        // A horizontal tab is the one control character a field value may hold.
        if (c == u'\t')
            continue;
        // Carriage return and line feed are control characters, so they are refused here: a line
        // break inside a value would end the header and begin another.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

QString refusalOf(const PlayerMedia &media)
{
    if (media.origin == MediaOrigin::catalogue) {
        if (!isAcceptedStreamUrl(media.url))
            return u"address refused: only http, https, rtmp, rtsp, rtp and udp streams play"_s;
    } else {
        const QUrl parsed(media.url);
        const bool localFile = parsed.isLocalFile() || (parsed.scheme().isEmpty() && media.url.startsWith(u'/'));
        if (!localFile)
            return u"address refused: a download plays only from a local file"_s;
    }
    for (const PlayerHeader &header : media.headers) {
        // The reason quotes the name only when the name passes by itself, tested with an empty
        // value. The value is never quoted, whichever part was refused.
        if (!isSafeHeader(header))
            return u"header refused: "_s + (isSafeHeader({header.name, {}}) ? header.name : u"(invalid name)"_s);
    }
    return {};
}
} // namespace PlayerAddress

Player::Player(QObject *parent)
    : QObject(parent)
{
}

Player::~Player() = default;

void Player::reportPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void Player::reportCompleted(bool completed)
{
    if (m_completed == completed)
        return;
    m_completed = completed;
    emit completedChanged(completed);
}

void Player::reportPosition(qint64 positionMs)
{
    if (m_positionMs == positionMs)
        return;
    m_positionMs = positionMs;
    emit positionChanged(positionMs);
}

void Player::reportDuration(qint64 durationMs)
{
    if (m_durationMs == durationMs)
        return;
    m_durationMs = durationMs;
    emit durationChanged(durationMs);
}

void Player::reportBuffering(bool buffering)
{
    if (m_buffering == buffering)
        return;
    m_buffering = buffering;
    emit bufferingChanged(buffering);
}

void Player::reportTracks(const PlayerTracks &tracks)
{
    if (m_tracks == tracks)
        return;
    m_tracks = tracks;
    emit tracksChanged(m_tracks);
}

void Player::reportCurrentTracks(const PlayerTrackSelection &selection)
{
    if (m_currentTracks == selection)
        return;
    m_currentTracks = selection;
    emit currentTracksChanged(m_currentTracks);
}

void Player::reportSize(std::optional<int> width, std::optional<int> height)
{
    // The height is stored before the width is compared, so both are current when widthChanged is
    // emitted. A change of the height alone is stored without a signal.
    m_height = height;
    if (m_width == width)
        return;
    m_width = width;
    emit widthChanged(width);
}

void Player::reportVideoParams(const QVariantMap &params)
{
    if (m_videoParams == params)
        return;
    m_videoParams = params;
    emit videoParamsChanged(m_videoParams);
}

void Player::reportAudioParams(const QVariantMap &params)
{
    if (m_audioParams == params)
        return;
    m_audioParams = params;
    emit audioParamsChanged(m_audioParams);
}

void Player::reportSubtitle(const QString &text)
{
    if (m_subtitleText == text)
        return;
    m_subtitleText = text;
    emit subtitleChanged(text);
}

void Player::resetReportedValues()
{
    // Playing is cleared before the position and duration, so a slot that hears the position
    // return to 0 finds the player already marked as not playing.
    reportPlaying(false);
    reportCompleted(false);
    reportPosition(0);
    reportDuration(0);
    reportBuffering(false);
    reportVideoParams({});
    reportAudioParams({});
    reportTracks(PlayerTracks::initial());
    reportCurrentTracks(PlayerTrackSelection{});
    reportSize(std::nullopt, std::nullopt);
    reportSubtitle({});
}

QString playerEngineText(PlayerEngine engine)
{
    // There is no default label, so a compiler can warn about an enumerator without a case. A
    // value outside those listed gives a null text.
    switch (engine) {
    case PlayerEngine::mpv:
        return QStringLiteral("PlayerEngine.mpv");
    case PlayerEngine::exo:
        return QStringLiteral("PlayerEngine.exo");
    case PlayerEngine::tizen:
        return QStringLiteral("PlayerEngine.tizen");
    }
    return {};
}
