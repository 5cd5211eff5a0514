/*
 * Presents the session's subtitle style to QML and stores the changes made there. Getters read the
 * style from the session each time, with fixed or default values once the session is gone, so the
 * model keeps no copy of its own. A size or height step passes its can-check and a colour pick
 * goes straight to a write; apply() then has the session refresh its style and emits changed,
 * which makes the bindings read again. Size and colours go through the settings notifier if
 * present, else to the session's settings store, while the height goes directly to the store.
 */
#include "screens/player/subtitle_style_model.h"

#include "platform/async/async.h"
#include "playback/player_session.h"
#include "playback/subtitle_style.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QColor>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

// The check mark on a swatch: black on a light colour, white on a dark one.
bool needsDarkCheck(quint32 argb)
{
    // Weights the linearised channels into a relative luminance from 0 to 1, ignoring alpha.
    // Yellow gives 0.2126 + 0.7152 = 0.9278 and gets a dark check; mid grey 0x80 is about 0.22
    // once linear and gets a white one.
    const QColor colour = QColor::fromRgba(argb);
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
    return luminance > 0.5;
}

QVariantList chipsOf(const QList<quint32> &colours, quint32 selected)
{
    QVariantList chips;
    for (const quint32 argb : colours) {
        // A double holds a 32-bit value exactly, while opaque colours such as 0xFFFFFFFF
        // (4294967295) exceed a signed 32-bit int. The selected test compares alpha too, so a
        // stored colour outside the list marks no chip.
        chips.append(QVariantMap{{u"argb"_s, double(argb)},
                                 {u"colour"_s, QColor::fromRgba(argb).name(QColor::HexArgb)},
                                 {u"selected"_s, argb == selected},
                                 {u"transparent"_s, qAlpha(argb) == 0},
                                 {u"darkCheck"_s, needsDarkCheck(argb)}});
    }
    return chips;
}
} // namespace

SubtitleStyleModel::SubtitleStyleModel(PlayerSession &session, SettingsNotifier *settings, QObject *parent)
    : QObject(parent), m_session(&session), m_settings(settings)
{
    connect(&session, &PlayerSession::subtitleStyleChanged, this, &SubtitleStyleModel::changed);
}

QColor SubtitleStyleModel::textColour() const
{
    return QColor::fromRgba(m_session ? m_session->subtitleStyle().textArgb : 0xFFFFFFFF);
}
QColor SubtitleStyleModel::backgroundColour() const
{
    return QColor::fromRgba(m_session ? m_session->subtitleStyle().backgroundArgb : 0x00000000);
}
double SubtitleStyleModel::fontPx() const
{
    return m_session ? m_session->subtitleStyle().fontPx() : SubtitleStyle::kBaseFontPx;
}
double SubtitleStyleModel::bottomInsetPercent() const { return m_session ? m_session->subtitleStyle().bottomPercent : 6; }

int SubtitleStyleModel::sizePercent() const { return m_session ? m_session->subtitleStyle().sizePercent : 100; }
bool SubtitleStyleModel::canShrink() const { return sizePercent() > SubtitleStyle::kMinSizePercent; }
bool SubtitleStyleModel::canGrow() const { return sizePercent() < SubtitleStyle::kMaxSizePercent; }
// The buttons step from this shown value, while bottomInsetPercent() passes on the style's own
// bottomPercent.
int SubtitleStyleModel::bottomPercent() const { return m_session ? m_session->subtitleStyle().shownBottomPercent() : 6; }
bool SubtitleStyleModel::canLower() const { return bottomPercent() > 0; }
bool SubtitleStyleModel::canRaise() const { return bottomPercent() < SubtitleStyle::kMaxBottomPercent; }

QVariantList SubtitleStyleModel::textChips() const
{
    return chipsOf(SubtitleStyle::textColours(), m_session ? m_session->subtitleStyle().textArgb : 0xFFFFFFFF);
}

QVariantList SubtitleStyleModel::backgroundChips() const
{
    return chipsOf(SubtitleStyle::backgroundColours(), m_session ? m_session->subtitleStyle().backgroundArgb : 0);
}

double SubtitleStyleModel::previewFontPx() const
{
    return m_session ? m_session->subtitleStyle().previewFontPx() : SubtitleStyle().previewFontPx();
}

double SubtitleStyleModel::previewBottomInset() const
{
    return m_session ? m_session->subtitleStyle().previewBottomInset() : SubtitleStyle().previewBottomInset();
}

void SubtitleStyleModel::shrink()
{
    if (canShrink())
        saveSize(sizePercent() - SubtitleStyle::kSizeStep);
}

void SubtitleStyleModel::grow()
{
    if (canGrow())
        saveSize(sizePercent() + SubtitleStyle::kSizeStep);
}

void SubtitleStyleModel::lower()
{
    if (canLower())
        saveBottom(bottomPercent() - SubtitleStyle::kBottomStep);
}

void SubtitleStyleModel::raise()
{
    if (canRaise())
        saveBottom(bottomPercent() + SubtitleStyle::kBottomStep);
}

void SubtitleStyleModel::pickTextColour(double argb)
{
    if (!m_session)
        return;
    // m_settings is a weak pointer, so the direct write also takes over once the notifier is
    // destroyed. The number from QML is narrowed to quint32 before it is widened to qint64, so the
    // stored integer is not negative: opaque white is kept as 4294967295, not -1.
    if (m_settings)
        m_settings->set(S::subtitleTextColor, quint32(argb));
    else if (m_session->services().settings)
        startDetached(m_session->services().settings->put(QString(S::subtitleTextColor.name), qint64(quint32(argb))), u"Subtitle style: "_s);
    apply();
}

void SubtitleStyleModel::pickBackgroundColour(double argb)
{
    if (!m_session)
        return;
    if (m_settings)
        m_settings->set(S::subtitleBackgroundColor, quint32(argb));
    else if (m_session->services().settings)
        startDetached(m_session->services().settings->put(QString(S::subtitleBackgroundColor.name), qint64(quint32(argb))), u"Subtitle style: "_s);
    apply();
}

void SubtitleStyleModel::saveSize(int percent)
{
    if (!m_session)
        return;
    if (m_settings)
        m_settings->set(S::subtitleSizePercent, qint64(percent));
    else if (m_session->services().settings)
        startDetached(m_session->services().settings->put(QString(S::subtitleSizePercent.name), qint64(percent)), u"Subtitle style: "_s);
    apply();
}

void SubtitleStyleModel::saveBottom(int percent)
{
    // Without a store there is nowhere to keep the height, so apply() is skipped too; saveSize()
    // and the colour picks still call it.
    if (!m_session || !m_session->services().settings)
        return;
    startDetached(m_session->services().settings->put(QString(S::subtitleBottomPct.name), qint64(percent)), u"Subtitle style: "_s);
    apply();
}

void SubtitleStyleModel::apply()
{
    if (m_session)
        m_session->refreshSubtitleStyle();
    // Emitted here as well as through the session's signal, so the bindings are read again even
    // when the refresh reports no change.
    emit changed();
}
