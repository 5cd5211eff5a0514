/*
 * Puts a stream health check behind a QML screen: the analyzer does the work and holds the counts,
 * and this model forwards its signals and turns its numbers into text. The analyzer exists only
 * after `attach()`, called by the constructor with services or by `componentComplete()` with those
 * of the application context. Until then the getters answer with zeros and `start()` and `pause()`
 * do nothing. The channel list is fetched anew at each `start()`.
 */
#include "screens/tools/playlist_analyzer_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "system/core_context.h"

#include <cmath>

using namespace Qt::StringLiterals;

PlaylistAnalyzerModel::PlaylistAnalyzerModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

PlaylistAnalyzerModel::PlaylistAnalyzerModel(Services services, QObject *parent) : QObject(parent)
{
    attach(std::move(services));
}

PlaylistAnalyzerModel::~PlaylistAnalyzerModel()
{
    if (m_analyzer)
        m_analyzer->cancel(); // the screen was left: nothing is stored for this run
}

void PlaylistAnalyzerModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    Services services;
    services.analyzer.scheduler = &context->core().scheduler();
    // Asked on each call rather than once, so the answer follows the user state; without one the
    // box is null. Both lambdas hold a plain pointer, so the context must be alive whenever they
    // are called.
    services.analyzer.settingsBox = [context] {
        return context->hasUserState() ? context->settingsBox() : std::shared_ptr<Box>();
    };
    services.catalogue = [context] { return context->channels().state().allChannels; };
    attach(std::move(services));
}

void PlaylistAnalyzerModel::attach(Services services)
{
    m_services = std::move(services);
    // Built from the member, because the parameter has just been moved from.
    m_analyzer = std::make_unique<PlaylistAnalyzer>(m_services.analyzer);
    connect(m_analyzer.get(), &PlaylistAnalyzer::progressChanged, this, &PlaylistAnalyzerModel::progressChanged);
    connect(m_analyzer.get(), &PlaylistAnalyzer::runningChanged, this, &PlaylistAnalyzerModel::runningChanged);
    // Bindings may have read the placeholder values from before the analyzer existed; both signals
    // make them read again.
    emit runningChanged();
    emit progressChanged();
}

bool PlaylistAnalyzerModel::running() const { return m_analyzer && m_analyzer->isRunning(); }
double PlaylistAnalyzerModel::progress() const { return m_analyzer ? std::clamp(m_analyzer->progress(), 0.0, 1.0) : 0.0; }
int PlaylistAnalyzerModel::total() const { return m_analyzer ? m_analyzer->total() : 0; }
int PlaylistAnalyzerModel::working() const { return m_analyzer ? m_analyzer->working() : 0; }
int PlaylistAnalyzerModel::broken() const { return m_analyzer ? m_analyzer->broken() : 0; }
int PlaylistAnalyzerModel::notChecked() const { return m_analyzer ? m_analyzer->notChecked() : 0; }
// A total of 0 means there is nothing to show, either before a first scan or for an empty list.
bool PlaylistAnalyzerModel::hasResult() const { return !running() && total() > 0; }

QString PlaylistAnalyzerModel::checkingText() const
{
    return l10n().checking(m_analyzer ? m_analyzer->currentName() : QString());
}

QString PlaylistAnalyzerModel::brokenTotalText() const
{
    // Rounded down, so 0.996 shows as 99 and 100 appears only when progress is really 1.
    return l10n().brokenTotal(int(std::floor(progress() * 100)), broken(), total());
}

QString PlaylistAnalyzerModel::timeLeftText() const
{
    // `running()` is true only with an analyzer, so the pointer needs no check of its own below.
    if (!running())
        return {};
    const qint64 left = m_analyzer->remainingMs();
    if (left < 0)
        return {};
    // Rounded up to whole seconds, so 1 ms left still shows 0:01. From an hour on the hours are
    // added: 3,725,000 ms is 3725 seconds, shown as 1:02:05, and below that 61,001 ms becomes 62
    // seconds, shown as 1:02.
    const qint64 seconds = (left + 999) / 1000;
    const QString clock = seconds >= 3600
                              ? u"%1:%2:%3"_s.arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'))
                              : u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    return u"~ "_s + clock;
}

QString PlaylistAnalyzerModel::buttonText() const
{
    if (running())
        return l10n().pause();
    // A total left from an earlier scan turns the start label into the rescan label.
    return total() > 0 ? l10n().rescan() : l10n().startScan();
}

void PlaylistAnalyzerModel::toggle()
{
    if (running())
        pause();
    else
        start();
}

void PlaylistAnalyzerModel::start()
{
    if (!m_analyzer)
        return;
    // Without a catalogue supplier the analyzer still starts, with an empty list.
    m_analyzer->start(m_services.catalogue ? m_services.catalogue() : ChannelList());
}

void PlaylistAnalyzerModel::pause()
{
    if (m_analyzer)
        m_analyzer->pause();
}
