/*
 * Runs a line speed test for a QML screen and derives every text and colour from one phase and a
 * handful of numbers. Dependencies come in through the constructor or, for an object made by QML,
 * from the application context in `componentComplete()`; either way `load()` then builds the test
 * service and restores the stored measurement. `start()` launches a coroutine that waits for the
 * service while two callbacks move the phase and the gauge. A run generation ties callbacks and
 * result to their run: `stop()` and the destructor raise it before cancelling, so late reports
 * change nothing. Only a completed run reaches `persist()`.
 */
#include "screens/tools/network_tools_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "system/speed_test_service.h"
#include "ui/navigator.h"

#include <QCborMap>
#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The last measurement: a map of `ts` (epoch ms), `down` and `up` (Mbps), `latency` and
// `jitter` (ms). Cloud sync leaves it on this device: it describes this device's line.
const QString kLastSpeedTest = Storage::Settings::lastSpeedTest.name;

// Both limits are inclusive: 25 Mbps is already `uhd`, 24.9 is `hd`, 8 is still `hd` and 7.9 is
// `sd`.
constexpr double kUhdMbps = 25;
constexpr double kHdMbps = 8;
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

// A stored number of either CBOR kind.
double numberOf(const QCborValue &value)
{
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    // A key missing from the map reads as undefined and ends here, so an incomplete measurement
    // loads with zeros, which `valueText()` shows as a dash.
    return 0;
}

} // namespace

NetworkToolsModel::NetworkToolsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

NetworkToolsModel::NetworkToolsModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    load();
}

NetworkToolsModel::~NetworkToolsModel()
{
    // A test still running ends here; its late result is dropped.
    ++m_runGeneration;
    // The generation has to be raised before this call: a QPointer to this object is cleared only
    // later, in the QObject destructor, so during `cancel()` the generation alone marks a callback
    // as stale.
    if (m_service)
        m_service->cancel();
}

void NetworkToolsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared at once, so the context is looked up a single time and a model built with explicit
    // dependencies never gets here.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    // Without a context the model stays usable but inert: there is no service, `configured()` is
    // false and `start()` returns early.
    if (!context)
        return;
    m_deps.settings = context->settingsBox();
    m_deps.scheduler = &context->scheduler();
    m_deps.host = context->core().speedTestHost();
    m_deps.navigation = context->navigator();
    load();
    // Bindings may have read the values from before the context was known, `configured` among
    // them, so they have to read again.
    emit changed();
}

void NetworkToolsModel::load()
{
    // The service needs a scheduler to exist. Without one `m_service` stays null, and the stored
    // measurement can still be shown.
    if (m_deps.scheduler)
        m_service = std::make_unique<SpeedTestService>(m_deps.host, *m_deps.scheduler);
    if (!m_deps.settings)
        return;
    // Written by this screen only, but a box can hold anything: anything but a map with a
    // numeric `ts` is ignored.
    const QCborValue stored = m_deps.settings->get(kLastSpeedTest);
    if (!stored.isMap())
        return;
    const QCborMap last = stored.toMap();
    const QCborValue ts = last.value(u"ts"_s);
    if (!ts.isInteger() && !ts.isDouble())
        return;
    m_takenMs = qint64(numberOf(ts));
    m_download = numberOf(last.value(u"down"_s));
    m_upload = numberOf(last.value(u"up"_s));
    // The conversion to int cuts off a fraction: a stored 18.7 loads as 18.
    m_latency = int(numberOf(last.value(u"latency"_s)));
    m_jitter = int(numberOf(last.value(u"jitter"_s)));
    m_gauge = m_download;
    // A restored measurement enters the same phase as a finished test, so verdict, time and full
    // ring appear without a separate path for old data.
    m_phase = Phase::done;
    m_progress = 1;
}

bool NetworkToolsModel::testing() const
{
    return m_phase == Phase::latency || m_phase == Phase::download || m_phase == Phase::upload;
}

bool NetworkToolsModel::configured() const
{
    return m_service && m_service->isConfigured();
}

QString NetworkToolsModel::noHostText() const
{
    return l10n().noSpeedTestHost();
}

QString NetworkToolsModel::gaugeText() const
{
    return QString::number(m_gauge, 'f', 1);
}

double NetworkToolsModel::ring() const
{
    // Progress counts only while a test runs; the clamp keeps a report outside 0 to 1 from
    // overdrawing the ring.
    if (testing())
        return std::clamp(m_progress, 0.0, 1.0);
    return m_phase == Phase::done ? 1 : 0;
}

QString NetworkToolsModel::statusText() const
{
    switch (m_phase) {
    case Phase::idle:
        return l10n().ready();
    case Phase::latency:
        return l10n().measuringLatency();
    case Phase::download:
        return l10n().measuringDownload();
    case Phase::upload:
        return l10n().measuringUpload();
    case Phase::done:
        return l10n().testCompleted();
    }
    return {};
}

QString NetworkToolsModel::lastUpdatedText() const
{
    // Both ways into `done`, `load()` and the end of a run, set `m_takenMs` first, so the age
    // below has a time to work with.
    if (m_phase != Phase::done)
        return {};
    // The same choice of clock as in `persist()`: the age is the difference of two readings and
    // would be wrong if they came from different clocks.
    const qint64 now = m_deps.scheduler ? m_deps.scheduler->clock().epochMs() : Clock::system().epochMs();
    return l10n().lastUpdated() + u": "_s + lastMeasurementText(m_takenMs, now);
}

QString NetworkToolsModel::verdictText() const
{
    if (m_phase != Phase::done)
        return {};
    switch (verdictOf(m_download)) {
    case Verdict::none:
        return {};
    case Verdict::sd:
        return l10n().speedTestSdOnly();
    case Verdict::hd:
        return l10n().speedTestHdSufficient();
    case Verdict::uhd:
        return l10n().speedTest4kSufficient();
    }
    return {};
}

QString NetworkToolsModel::verdictTone() const
{
    if (m_phase != Phase::done)
        return {};
    switch (verdictOf(m_download)) {
    case Verdict::none:
        return {};
    case Verdict::sd:
        return u"red"_s;
    case Verdict::hd:
        return u"orange"_s;
    case Verdict::uhd:
        return u"green"_s;
    }
    return {};
}

QString NetworkToolsModel::latencyLabel() const
{
    if (m_jitter > 0)
        return l10n().latency() + u" · ±"_s + QString::number(m_jitter) + u" ms"_s;
    return l10n().latency();
}

QString NetworkToolsModel::buttonText() const
{
    return testing() ? l10n().stopTest() : l10n().startSpeedTest();
}

QString NetworkToolsModel::valueText(double value, const QString &unit)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives the dash.
    if (!(value > 0))
        return u"—"_s;
    // std::round takes halves away from zero; so does the one decimal, rounded the same way.
    const QString number = unit == u"ms"_s ? QString::number(qint64(std::round(value)))
                                           : QString::number(std::round(value * 10) / 10, 'f', 1);
    return number + u' ' + unit;
}

NetworkToolsModel::Verdict NetworkToolsModel::verdictOf(double downloadMbps)
{
    if (!(downloadMbps > 0))
        return Verdict::none;
    // Tested from the highest limit down, since a fast line passes the lower limit too.
    if (downloadMbps >= kUhdMbps)
        return Verdict::uhd;
    if (downloadMbps >= kHdMbps)
        return Verdict::hd;
    return Verdict::sd;
}

QString NetworkToolsModel::lastMeasurementText(std::optional<qint64> takenMs, qint64 nowMs)
{
    if (!takenMs)
        return l10n().never();
    // The divisions below drop the remainder: 150,000 ms ago gives 2 minutes, and one millisecond
    // short of two hours still gives 1 hour.
    const qint64 ago = nowMs - *takenMs;
    if (ago < kMinuteMs) // also a time in the future
        return l10n().justNow();
    if (ago < kHourMs)
        return l10n().minutesAgo(ago / kMinuteMs);
    if (ago < kDayMs)
        return l10n().hoursAgo(ago / kHourMs);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*takenMs);
    return at.toString(u"d.M.yyyy HH:mm"_s);
}

void NetworkToolsModel::toggle()
{
    if (testing())
        stop();
    else
        start();
}

void NetworkToolsModel::start()
{
    // `start()` can be called from QML directly, not just through `toggle()`, so it refuses a
    // second run itself. `configured()` also proves that `m_service` is not null for the call at
    // the end.
    if (testing() || !configured())
        return;
    // From here `testing()` is true, so the button already offers to stop when `changed()` goes
    // out. The old figures are zeroed with it, so they can't pass for results of the new run.
    m_phase = Phase::latency;
    m_gauge = m_download = m_upload = m_progress = 0;
    m_latency = m_jitter = 0;
    emit changed();

    const quint64 generation = ++m_runGeneration;
    QPointer<NetworkToolsModel> self(this);
    // Each callback and the result count only for this run while the screen is shown: a
    // stop or a newer run makes them stale.
    auto current = [self, generation] { return self && self->m_runGeneration == generation; };
    // The latency report ends the first phase; nothing else moves the model on to `download`.
    const SpeedTestService::LatencyCallback onLatency = [self, current](int latency, int jitter) {
        if (!current())
            return;
        self->m_latency = latency;
        self->m_jitter = jitter;
        self->m_phase = Phase::download;
        emit self->changed();
    };
    const SpeedTestService::ProgressCallback onProgress = [self, current](SpeedTestPhase phase, double mbps,
                                                                           double progress) {
        if (!current())
            return;
        // There is no separate signal for the start of the upload, so the first upload report
        // switches the phase. It does so only from `download`, which keeps the phases in order.
        if (phase == SpeedTestPhase::upload && self->m_phase == Phase::download)
            self->m_phase = Phase::upload;
        self->m_gauge = mbps;
        self->m_progress = progress;
        emit self->changed();
    };
    // The lambda captures nothing and gets all it needs as parameters. A coroutine copies its
    // parameters into its own frame, while captures live in the lambda object, a local that is
    // gone once `start()` returns and the test is still running.
    auto run = [](QPointer<NetworkToolsModel> self, std::function<bool()> current, QCoro::Task<SpeedTestRun> task)
        -> QCoro::Task<void> {
        SpeedTestRun outcome;
        try {
            outcome = co_await std::move(task);
        } catch (const std::exception &error) {
            // The model may have been destroyed during the wait, so `self` must not be touched
            // before this check.
            if (!current())
                co_return;
            self->m_phase = Phase::idle;
            emit self->changed();
            emit self->toastError(l10n().error(), l10n().testFailed(QString::fromUtf8(error.what())));
            co_return;
        }
        if (!current())
            co_return;
        // `stop()` and the destructor make the run stale before they cancel, so their
        // cancellations have already left above. This handles a cancelled outcome for a run that
        // still counts.
        if (outcome.cancelled) {
            self->m_phase = Phase::idle;
            emit self->changed();
            co_return;
        }
        // A host never reached measured nothing: that is a failure, not a line of zeros,
        // and the stored measurement stays.
        if (outcome.measuredNothing) {
            self->m_phase = Phase::idle;
            emit self->changed();
            emit self->toastError(l10n().error(), l10n().testFailed(l10n().connectionFailed()));
            co_return;
        }
        // Comes before the phase change because it also sets `m_takenMs`, which
        // `lastUpdatedText()` reads as soon as `changed()` is emitted.
        self->persist(outcome.result);
        self->m_download = outcome.result.downloadMbps;
        self->m_upload = outcome.result.uploadMbps;
        self->m_latency = outcome.result.latencyMs;
        self->m_jitter = outcome.result.jitterMs;
        // During the upload the gauge showed upload speed; at rest it shows the download, as it
        // does after `load()`.
        self->m_gauge = self->m_download;
        self->m_phase = Phase::done;
        self->m_progress = 1;
        emit self->changed();
    };
    // The generation is already raised and the fields reset, so a callback fired from within
    // `run()` would find a consistent state.
    QCoro::Task<SpeedTestRun> task = m_service->run(onLatency, onProgress);
    startDetached(run(self, current, std::move(task)), u"Speed test: "_s);
}

void NetworkToolsModel::stop()
{
    if (!testing())
        return;
    ++m_runGeneration; // whatever the stopped run still reports is dropped
    if (m_service)
        m_service->cancel();
    // The coroutine of a stopped run returns without touching the phase, so it has to be reset
    // here. Download and upload stay at the zeros `start()` set; the stored measurement is
    // untouched and appears again when a new model loads it.
    m_phase = Phase::idle;
    emit changed();
}

void NetworkToolsModel::persist(const SpeedTestResult &result)
{
    const qint64 now = m_deps.scheduler ? m_deps.scheduler->clock().epochMs() : Clock::system().epochMs();
    // Set even without a settings box, so the screen can show the time of a test that isn't
    // stored.
    m_takenMs = now;
    if (!m_deps.settings)
        return;
    const QCborMap last{{u"ts"_s, now},
                        {u"down"_s, result.downloadMbps},
                        {u"up"_s, result.uploadMbps},
                        {u"latency"_s, result.latencyMs},
                        {u"jitter"_s, result.jitterMs}};
    // The write is not awaited: the results appear at once and don't depend on it.
    startDetached(m_deps.settings->put(kLastSpeedTest, last), u"Speed test: "_s);
}

void NetworkToolsModel::openDiagnostics()
{
    if (!m_deps.navigation)
        return;
    const QString name = u"PlaybackDiagnosticsScreen"_s;
    const QString url = MainDashboardModel::pageUrl(name);
    // When the page lookup answers with the placeholder page, that page is told which screen was
    // wanted; a real page gets no properties.
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, name}} : QVariantMap());
}
