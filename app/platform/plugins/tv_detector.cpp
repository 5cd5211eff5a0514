/*
 * Settles the TV flag in two steps: init takes the platform's answer, then applyOverride lets a
 * stored setting replace it. The order matters, since an init that finishes later could overwrite
 * the override.
 */
#include "platform/plugins/tv_detector.h"

#include "platform/log.h"
#include "platform/plugins/method_channel.h"
#include "platform/plugins/plugin_registry.h"

using namespace Qt::StringLiterals;

namespace {
constexpr double kTvMinShortestSide = 600;
} // namespace

QCoro::Task<void> TvDetector::init(const PluginRegistry &plugins)
{
    const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
    try {
        const QVariant answer = co_await channel.invoke(u"isTv"_s);
        // Only a real bool changes the flag; the text "true" or a reply without a value leaves it
        // alone.
        if (answer.typeId() == QMetaType::Bool)
            m_isTv = answer.toBool();
    } catch (const PlatformException &) {
    }
}

void TvDetector::applyOverride(const std::optional<QString> &override, std::optional<double> shortestSide)
{
    // What detection said before the override; only reported in the override's log line.
    const bool detected = m_isTv;
    // At a shortest side of 600 "tv" is accepted; at 599 it is refused and the flag keeps its
    // detected value.
    if (override && *override == u"tv"_s) {
        // An unmeasured screen counts as a large one.
        if (!shortestSide || *shortestSide >= kTvMinShortestSide)
            m_isTv = true;
        else
            logLine(u"[TvDetector] TV zorlaması telefon boyutunda ekranda yok sayıldı"_s);
    } else if (override && *override == u"phone"_s) {
        m_isTv = false;
    }
    if (!override || *override == u"auto"_s)
        return;
    logLine(QString(u"[TvDetector] arayüz modu zorlandı: "_s + *override + u" (algılanan="_s
        + (detected ? u"true"_s : u"false"_s) + u")"_s));
}
