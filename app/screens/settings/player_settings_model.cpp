/*
 * Presents the playback settings as choice lists with labels: seek steps, subtitle size and
 * colours, buffer size, refresh rate and audio boost. adoptServices fills the lists from the fixed
 * tables below and connects each pick to a write through the settings notifier. The notifier's
 * change signal leads to followState, which marks the current entries and emits one signal for all
 * the labels, so a pick and a change made elsewhere end in the same place. The start on the last
 * channel is the exception: it is read from and written to the settings box directly.
 */
#include "screens/settings/player_settings_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborValue>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

// The limits are inclusive and shared by the picker and the shrink and grow steps. From 50 to 200
// in steps of 10 the picker offers 16 sizes.
constexpr qint64 kSubtitleMin = 50;
constexpr qint64 kSubtitleMax = 200;
constexpr qint64 kSubtitleStep = 10;

const QList<qint64> kSeekSteps{5, 10, 15, 20, 30};
const QList<qint64> kBufferSizes{16, 32, 64, 128, 256};
// These strings are stored as they are. A mode added here also needs a case in refreshRateLabel,
// or it is shown under the default label.
const QStringList kRefreshModes{u"default"_s, u"auto"_s, u"60"_s, u"50"_s, u"30"_s, u"25"_s};
const QList<double> kBoosts{0.0, 3.5, 6.0, 9.0};
// Compared with == in audioBoostLabel, so it has to equal one of kBoosts exactly; 3.5 has an exact
// binary form.
constexpr double kRecommendedBoost = 3.5;

// The cases follow the order of palette(), from 0 for white to 9 for transparent, which the
// default branch covers. Reordering one without the other puts wrong names on the colours.
QString colourLabel(int index)
{
    const AppLocalizations &t = l10n();
    switch (index) {
    case 0: return t.white();
    case 1: return t.black();
    case 2: return t.yellow();
    case 3: return t.red();
    case 4: return t.green();
    case 5: return t.blue();
    case 6: return t.cyan();
    case 7: return t.orange();
    case 8: return t.purple();
    default: return t.transparent();
    }
}

QString decibelsText(double decibels)
{
    // Whole values without a decimal part: 6.0 is "6", 3.5 stays "3.5".
    if (std::floor(decibels) == decibels)
        return QString::number(qint64(decibels));
    return QString::number(decibels, 'g', 6);
}
} // namespace

PlayerSettingsModel::Services PlayerSettingsModel::servicesFor(AppContext &context)
{
    return Services{&context.settings(), context.settingsBox()};
}

const QList<quint32> &PlayerSettingsModel::palette()
{
    // Each value is 0xAARRGGBB. The last has an alpha of zero, which makes it fully transparent,
    // unlike the opaque black 0xFF000000. The first entry doubles as the fallback mark of the TV
    // picker.
    static const QList<quint32> colours{0xFFFFFFFF, 0xFF000000, 0xFFFFEB3B, 0xFFF44336, 0xFF4CAF50,
                                        0xFF2196F3, 0xFF00BCD4, 0xFFFF9800, 0xFF9C27B0, 0x00000000};
    return colours;
}

QString PlayerSettingsModel::secondsLabel(qint64 seconds) { return l10n().seconds(seconds); }

QString PlayerSettingsModel::bufferSizeLabel(qint64 megabytes) { return QString::number(megabytes) + u" MB"_s; }

QString PlayerSettingsModel::refreshRateLabel(const QString &mode)
{
    // Any string outside the known modes ends at the default label, so an unexpected stored value
    // still gets a text.
    if (mode == u"auto")
        return l10n().refreshRateAuto();
    if (mode == u"60" || mode == u"50" || mode == u"30" || mode == u"25")
        return mode + u" Hz"_s;
    return l10n().refreshRateDefault();
}

QString PlayerSettingsModel::audioBoostLabel(double decibels, bool inPicker)
{
    // Written as a negated comparison so that NaN counts as off too, along with zero and negative
    // values.
    if (!(decibels > 0))
        return l10n().audioBoostOff();
    QString label = u"+"_s + decibelsText(decibels) + u" dB"_s;
    // In the picker 3.5 reads "+3.5 dB" followed by the recommended note in brackets; elsewhere it
    // reads just "+3.5 dB". A boost of 6.0 reads "+6 dB" in both.
    if (inPicker && decibels == kRecommendedBoost)
        label += u" ("_s + l10n().recommended() + u')';
    return label;
}

// fromRgba keeps the alpha byte, whereas building a QColor straight from a QRgb would make every
// colour opaque and lose the transparent entry.
QColor PlayerSettingsModel::colourOf(qint64 argb) { return QColor::fromRgba(QRgb(quint32(argb))); }

PlayerSettingsModel::PlayerSettingsModel(QObject *parent)
    : QObject(parent), m_fromContext(true), m_seekForward(new ChoiceListModel(this)),
      m_seekBackward(new ChoiceListModel(this)), m_subtitleSize(new ChoiceListModel(this)),
      m_backgroundColor(new ChoiceListModel(this)), m_textColor(new ChoiceListModel(this)),
      m_bufferSize(new ChoiceListModel(this)), m_refreshRate(new ChoiceListModel(this)),
      m_audioBoost(new ChoiceListModel(this))
{
}

PlayerSettingsModel::PlayerSettingsModel(Services services, bool tvMode, QObject *parent)
    : PlayerSettingsModel(parent)
{
    m_fromContext = false;
    // Set before the services are adopted, because adoptServices ends in followState, which picks
    // the colour marks by this flag.
    m_tvMode = tvMode;
    m_services = std::move(services);
    adoptServices();
}

PlayerSettingsModel::~PlayerSettingsModel() = default;

void PlayerSettingsModel::componentComplete()
{
    // Services handed to the constructor were adopted there already; adopting again would connect
    // every list twice and write each pick twice.
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this)) {
        m_services = servicesFor(*context);
        adoptServices();
    }
}

void PlayerSettingsModel::setTvMode(bool tvMode)
{
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    // The colour marks depend on the mode, so they are worked out again before the change is
    // announced. Without settings this step does nothing, but the signal still goes out.
    followState();
    emit tvModeChanged();
}

void PlayerSettingsModel::adoptServices()
{
    QVariantList values;
    QStringList labels;
    for (const qint64 seconds : kSeekSteps) {
        values.append(seconds);
        labels.append(secondsLabel(seconds));
    }
    m_seekForward->setOptions(values, labels);
    m_seekBackward->setOptions(values, labels);

    // The two lists are reused for each picker and must both be emptied first, or the entries of
    // the previous picker would be offered here as well.
    values.clear();
    labels.clear();
    for (qint64 size = kSubtitleMin; size <= kSubtitleMax; size += kSubtitleStep) {
        values.append(size);
        labels.append(QString::number(size) + u'%');
    }
    m_subtitleSize->setOptions(values, labels);

    values.clear();
    labels.clear();
    for (int i = 0; i < palette().size(); ++i) {
        // Widened from quint32 to qint64, so white stays 4294967295 and does not turn negative.
        // followState marks colours with the same type.
        values.append(qint64(palette().at(i)));
        labels.append(colourLabel(i));
    }
    m_backgroundColor->setOptions(values, labels);
    m_textColor->setOptions(values, labels);

    values.clear();
    labels.clear();
    for (const qint64 size : kBufferSizes) {
        values.append(size);
        labels.append(bufferSizeLabel(size));
    }
    m_bufferSize->setOptions(values, labels);

    values.clear();
    labels.clear();
    for (const QString &mode : kRefreshModes) {
        values.append(mode);
        labels.append(refreshRateLabel(mode));
    }
    m_refreshRate->setOptions(values, labels);

    values.clear();
    labels.clear();
    for (const double boost : kBoosts) {
        values.append(boost);
        labels.append(audioBoostLabel(boost, true));
    }
    m_audioBoost->setOptions(values, labels);

    // Without a notifier the lists still show their options, but picks are not stored and no entry
    // is marked.
    SettingsNotifier *settings = m_services.settings;
    if (!settings)
        return;
    connect(m_seekForward, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::seekForwardSeconds, v.toLongLong()); });
    connect(m_seekBackward, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::seekBackwardSeconds, v.toLongLong()); });
    connect(m_subtitleSize, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::subtitleSizePercent, v.toLongLong()); });
    // Narrows the picked value back to the 32-bit colour; nothing is lost, as the options were
    // widened from such values.
    connect(m_backgroundColor, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::subtitleBackgroundColor, quint32(v.toLongLong())); });
    connect(m_textColor, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::subtitleTextColor, quint32(v.toLongLong())); });
    connect(m_bufferSize, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::bufferSizeMb, v.toLongLong()); });
    connect(m_refreshRate, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::screenRefreshRateMode, v.toString()); });
    connect(m_audioBoost, &ChoiceListModel::chosen, this,
            [settings](const QVariant &v) { settings->set(S::audioBoostDb, v.toDouble()); });
    connect(settings, &SettingsNotifier::stateChanged, this, &PlayerSettingsModel::followState);
    // Called once by hand to mark the stored values, since the signal connected above reports
    // later changes only.
    followState();
}

void PlayerSettingsModel::followState()
{
    if (!m_services.settings)
        return;
    const SettingsState &state = m_services.settings->state();
    m_seekForward->setCurrent(state.seekForwardSeconds);
    m_seekBackward->setCurrent(state.seekBackwardSeconds);
    m_subtitleSize->setCurrent(state.subtitleSizePercent);
    m_bufferSize->setCurrent(state.bufferSizeMB);
    m_refreshRate->setCurrent(state.screenRefreshRateMode);
    m_audioBoost->setCurrent(state.audioBoostDb);
    // The desktop marks the stored colour only when it is offered; the TV picker marks white
    // for any colour outside the palette.
    const auto markedColour = [this](quint32 argb) {
        // On TV a stored 0xFF123456 is marked as white, while the desktop passes it on unchanged.
        // Only the mark differs: the stored colour is not rewritten, and the colour getters still
        // return it.
        if (m_tvMode && !palette().contains(argb))
            return qint64(palette().first());
        return qint64(argb);
    };
    m_backgroundColor->setCurrent(markedColour(state.subtitleBackgroundColor));
    m_textColor->setCurrent(markedColour(state.subtitleTextColor));
    // One signal serves all the values, so a change to one setting makes listeners read the others
    // again too.
    emit stateChanged();
}

QString PlayerSettingsModel::seekForwardLabel() const
{
    // Until a notifier is there, this and the similar getters answer with the fallback declared in
    // the storage schema, so the labels are never blank for lack of settings.
    return secondsLabel(m_services.settings ? m_services.settings->state().seekForwardSeconds
                                            : S::seekForwardSeconds.fallback);
}

QString PlayerSettingsModel::seekBackwardLabel() const
{
    return secondsLabel(m_services.settings ? m_services.settings->state().seekBackwardSeconds
                                            : S::seekBackwardSeconds.fallback);
}

int PlayerSettingsModel::subtitleSizePercent() const
{
    return int(m_services.settings ? m_services.settings->state().subtitleSizePercent
                                   : S::subtitleSizePercent.fallback);
}

QString PlayerSettingsModel::subtitleSizeLabel() const { return QString::number(subtitleSizePercent()) + u'%'; }

// Also false without settings, which is what lets shrinkSubtitles use the notifier without a null
// check of its own. growSubtitles relies on canGrowSubtitles in the same way.
bool PlayerSettingsModel::canShrinkSubtitles() const { return m_services.settings && subtitleSizePercent() > kSubtitleMin; }

bool PlayerSettingsModel::canGrowSubtitles() const { return m_services.settings && subtitleSizePercent() < kSubtitleMax; }

QColor PlayerSettingsModel::subtitleBackgroundColor() const
{
    return colourOf(m_services.settings ? m_services.settings->state().subtitleBackgroundColor
                                        : S::subtitleBackgroundColor.fallbackArgb);
}

QColor PlayerSettingsModel::subtitleTextColor() const
{
    return colourOf(m_services.settings ? m_services.settings->state().subtitleTextColor
                                        : S::subtitleTextColor.fallbackArgb);
}

QString PlayerSettingsModel::bufferSizeLabel() const
{
    return bufferSizeLabel(m_services.settings ? m_services.settings->state().bufferSizeMB : S::bufferSizeMb.fallback);
}

QString PlayerSettingsModel::refreshRateLabel() const
{
    return refreshRateLabel(m_services.settings ? m_services.settings->state().screenRefreshRateMode
                                                : QString(S::screenRefreshRateMode.fallback));
}

QString PlayerSettingsModel::audioBoostLabel() const
{
    return audioBoostLabel(m_services.settings ? m_services.settings->state().audioBoostDb : S::audioBoostDb.fallback);
}

bool PlayerSettingsModel::startOnLastChannel() const
{
    if (!m_services.settingsBox)
        return false;
    const QCborValue value = m_services.settingsBox->get(S::startOnLastChannel.name);
    // A missing entry or one of another type reads as off.
    return value.isBool() && value.toBool();
}

void PlayerSettingsModel::shrinkSubtitles()
{
    // The step starts from the stored size: 100 becomes 90, and at 50 the call does nothing. The
    // new value reaches the label through the notifier's change signal.
    if (canShrinkSubtitles())
        m_services.settings->set(S::subtitleSizePercent, qint64(subtitleSizePercent()) - kSubtitleStep);
}

void PlayerSettingsModel::growSubtitles()
{
    // A size of 190 becomes 200, and further calls then leave it there.
    if (canGrowSubtitles())
        m_services.settings->set(S::subtitleSizePercent, qint64(subtitleSizePercent()) + kSubtitleStep);
}

void PlayerSettingsModel::setStartOnLastChannel(bool on)
{
    // Without a box nothing is stored and no signal is sent, so the getter goes on answering
    // false.
    if (!m_services.settingsBox)
        return;
    // The box shows the new value at once; the file write follows on its own.
    const QCborValue value(on);
    startDetached(m_services.settingsBox->put(S::startOnLastChannel.name, value), u"Settings: "_s);
    // Sent by hand because this write bypasses the settings notifier, so followState does not
    // report it. It comes after the put has been started, so that a listener reading the property
    // again gets the new value.
    emit startOnLastChannelChanged();
}
