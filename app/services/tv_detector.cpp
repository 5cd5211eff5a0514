#include "services/tv_detector.h"

#include "platform/log.h"

using namespace Qt::StringLiterals;

namespace {
constexpr double kTvMinShortestSide = 600;

bool g_isTv = false;
// What detection said before the override; only reported in the override's log line.
bool g_detected = false;
} // namespace

bool TvDetector::isTv() { return g_isTv; }

QCoro::Task<void> TvDetector::init() { co_return; }

void TvDetector::applyOverride(const std::optional<QString> &override, std::optional<double> shortestSide)
{
    g_detected = g_isTv;
    if (override && *override == u"tv"_s) {
        // An unmeasured screen counts as a large one.
        if (!shortestSide || *shortestSide >= kTvMinShortestSide)
            g_isTv = true;
        else
            logLine(u"[TvDetector] TV zorlaması telefon boyutunda ekranda yok sayıldı"_s);
    } else if (override && *override == u"phone"_s) {
        g_isTv = false;
    }
    if (!override || *override == u"auto"_s)
        return;
    logLine(QString(u"[TvDetector] arayüz modu zorlandı: "_s + *override + u" (algılanan="_s
        + (g_detected ? u"true"_s : u"false"_s) + u")"_s));
}

void TvDetector::setForTests(bool isTv)
{
    g_isTv = isTv;
    g_detected = false;
}
