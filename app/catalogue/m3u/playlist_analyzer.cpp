/*
 * Checks which http and https links of a list answer, and keeps the broken ones in the settings
 * box. Both start functions hand their list to begin, which sorts link indices into one queue per
 * host. From there pump opens hosts up to kMaxHosts, and probeNext sends one request at a time per
 * host, each answer starting the next. Every run ends in stop, reached from pump when no host is
 * left, or from pause, cancel or a new start. The run number m_run and the flag m_running tell
 * late answers from current ones.
 */
#include "catalogue/m3u/playlist_analyzer.h"

#include "catalogue/m3u/link_prober.h"
#include "platform/async/async.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// A user agent that cannot smuggle a second header into the request.
bool analyzerSafeHeaderValue(const QString &value)
{
    // Characters below 0x20 include the carriage return and line feed that end a header line. An
    // empty value is refused too, so begin then keeps the fallback.
    return !value.isEmpty() && std::none_of(value.cbegin(), value.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}
} // namespace

// The fallback to the system scheduler serves only the requests. Progress and timing read
// m_deps.scheduler itself, so without one there is no throttling and no time estimate. HttpClient
// takes *m_scheduler, so m_scheduler must be declared before m_http in the class.
PlaylistAnalyzer::PlaylistAnalyzer(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_scheduler(m_deps.scheduler ? m_deps.scheduler : &Scheduler::system()),
      m_http(std::make_unique<HttpClient>(*m_scheduler))
{
}

PlaylistAnalyzer::~PlaylistAnalyzer()
{
    // storeResults may still be waiting for its write; an expired m_alive tells it not to touch
    // this object afterwards.
    m_alive.reset();
    for (LinkProber *prober : std::as_const(m_probers))
        prober->shutDown();
}

// Gives the part between "://" and the next "/", "?" or "#", or an empty view when the scheme is
// not http or https. The view points into `url`, which must outlive it; begin relies on this to
// compute where the authority ends.
QStringView PlaylistAnalyzer::authorityOf(const QString &url)
{
    // A plain scan, not a full parse: the run starts at once even for a huge catalogue.
    const qsizetype schemeEnd = url.indexOf(u"://");
    // "http" is 4 characters long and "https" 5; a missing "://" gives -1 and fails here as well.
    if (schemeEnd != 4 && schemeEnd != 5)
        return {};
    const QStringView scheme = QStringView(url).left(schemeEnd);
    if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 && scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        return {};
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?' && url.at(end) != u'#')
        ++end;
    return QStringView(url).mid(start, end - start);
}

// Reduces the authority to a lower-case host, the key of the queues: "user:pw@Host:8080" gives
// "host". Ports are dropped, so two ports of one host share a queue.
QString PlaylistAnalyzer::hostOf(const QString &url)
{
    QStringView authority = authorityOf(url);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // The colons inside the brackets must not be taken for a port separator, so this case comes
    // first. Without a closing bracket the host is empty, and begin counts the link as not
    // checked.
    if (authority.startsWith(u'[')) { // an IPv6 address
        const qsizetype close = authority.indexOf(u']');
        return close > 0 ? authority.left(close + 1).toString().toLower() : QString();
    }
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0)
        authority = authority.left(colon);
    return authority.toString().toLower();
}

// Joins an earlier broken list with the findings of an unfinished run: earlier links keep their
// order unless they now work, then new ones follow, each once. With previous a, b, broken c, a and
// working b, the result is a, c.
QStringList PlaylistAnalyzer::mergeBroken(const QStringList &previous, const QStringList &broken,
                                          const QSet<QString> &workingFound)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &url : previous) {
        if (!workingFound.contains(url) && !seen.contains(url)) {
            seen.insert(url);
            out.append(url);
        }
    }
    for (const QString &url : broken) {
        if (!seen.contains(url)) {
            seen.insert(url);
            out.append(url);
        }
    }
    return out;
}

// Extrapolates from the average time per finished link: 20 of 100 done in 10000 ms gives 500 ms
// each, so 40000 ms for the other 80. The result is -1 while no estimate is possible and 0 when
// all are finished.
qint64 PlaylistAnalyzer::remainingMs() const
{
    const int finished = done();
    if (finished <= 0 || !m_deps.scheduler || m_total <= finished)
        return finished > 0 && m_total <= finished ? 0 : -1;
    const qint64 elapsed = m_deps.scheduler->clock().monotonicMs() - m_startedMs;
    return qint64(double(elapsed) / finished * (m_total - finished));
}

QString PlaylistAnalyzer::nameAt(int index) const
{
    return m_channels ? m_channels->at(size_t(index)).name() : m_links.at(index).name;
}

const QString &PlaylistAnalyzer::urlAt(int index) const
{
    return m_channels ? m_channels->at(size_t(index)).url() : m_links.at(index).url;
}

void PlaylistAnalyzer::start(QList<AnalyzerLink> links)
{
    if (m_running)
        stop(false, false);
    // A null m_channels makes nameAt and urlAt read m_links.
    m_channels.reset();
    m_links = std::move(links);
    m_total = int(m_links.size());
    begin();
}

void PlaylistAnalyzer::start(ChannelList channels)
{
    if (m_running)
        stop(false, false);
    m_links.clear();
    // A null list becomes an empty one, because a set m_channels is what selects the source.
    m_channels = channels ? std::move(channels) : std::make_shared<const std::vector<M3UChannel>>();
    m_total = int(m_channels->size());
    begin();
}

void PlaylistAnalyzer::begin()
{
    ++m_run;
    m_queues.clear();
    m_readyHosts.clear();
    m_activeHosts = 0;
    m_working = m_broken = m_notChecked = 0;
    m_currentName.clear();
    m_brokenLinks.clear();
    m_workingLinks.clear();
    m_lastProgressMs = -1;

    m_userAgent = QString(Storage::Settings::userAgent.fallback);
    if (const std::shared_ptr<Box> settings = m_deps.settingsBox ? m_deps.settingsBox() : nullptr) {
        const QCborValue configured = settings->get(QString(Storage::Settings::userAgent.name));
        if (configured.isString() && analyzerSafeHeaderValue(configured.toString()))
            m_userAgent = configured.toString();
    }

    // Links of one provider mostly follow each other, and a list of several providers mostly
    // takes turns among a few: while a link begins with the scheme and authority (up to the
    // "/", "?" or "#" after it) of one of the last hosts met, it goes to that host without
    // being read again, so a long list costs a few comparisons per link. The queues stay in
    // a vector while they are filled, where a host's place never moves.
    struct Recent {
        QString prefix;
        qsizetype queue = -1;
    };
    constexpr int kRecentHosts = 2 * kMaxHosts;
    std::array<Recent, kRecentHosts> recent;
    int nextRecent = 0;
    std::vector<QList<int>> queues;
    QHash<QString, qsizetype> queueOf;
    for (int i = 0; i < m_total; ++i) {
        const QString &url = urlAt(i);
        const auto known = std::find_if(recent.cbegin(), recent.cend(), [&url](const Recent &r) {
            // Unused entries have an empty prefix, which every link starts with, so the queue test
            // must come first.
            return r.queue >= 0 && QStringView(url).startsWith(r.prefix);
        });
        if (known != recent.cend()) {
            queues[size_t(known->queue)].append(i);
            continue;
        }
        const QStringView authority = authorityOf(url);
        const QString host = authority.isEmpty() ? QString() : hostOf(url);
        if (host.isEmpty()) {
            ++m_notChecked;
            continue;
        }
        auto it = queueOf.find(host);
        if (it == queueOf.end()) {
            it = queueOf.insert(host, qsizetype(queues.size()));
            queues.emplace_back();
            m_readyHosts.append(host);
        }
        queues[size_t(*it)].append(i);
        const qsizetype end = (authority.data() - url.constData()) + authority.size();
        // The prefix must include the character after the authority; without it, "tv.example"
        // would also match "tv.example.org". A link that ends at its authority has no such
        // character and is not remembered.
        if (end < url.size()) {
            recent[size_t(nextRecent)] = {url.left(end + 1), *it};
            nextRecent = (nextRecent + 1) % kRecentHosts;
        }
    }
    m_queues.reserve(queueOf.size());
    for (auto it = queueOf.cbegin(); it != queueOf.cend(); ++it)
        m_queues.insert(it.key(), std::move(queues[size_t(it.value())]));
    m_startedMs = m_deps.scheduler ? m_deps.scheduler->clock().monotonicMs() : 0;
    m_running = true;
    emit runningChanged();
    emitProgress();
    // With no host queued, pump ends the run at once, so finished can be emitted before start
    // returns.
    pump();
}

// Keeps what was found so far, merged into the stored list. The queues are dropped, so a later
// start probes from the beginning.
void PlaylistAnalyzer::pause() { stop(true, false); }

void PlaylistAnalyzer::cancel() { stop(false, false); }

void PlaylistAnalyzer::pump()
{
    while (m_running && m_activeHosts < kMaxHosts && !m_readyHosts.isEmpty()) {
        const QString host = m_readyHosts.takeFirst();
        ++m_activeHosts;
        // A host keeps its prober, and with it its one connection, until its links are done.
        m_probers.insert(host, new LinkProber(*m_scheduler, *m_http, m_userAgent.toUtf8(), kRequestTimeoutMs, this));
        probeNext(host);
        // When none of a host's links can be requested, probeNext calls pump again from inside
        // this loop, and that inner call may already have ended the run.
        if (!m_running)
            return;
    }
    if (m_running && m_activeHosts == 0 && m_readyHosts.isEmpty())
        stop(true, true);
}

// Takes links from the host's queue until one can be requested, then returns; the answer calls it
// again. When the queue is used up, it gives the host's slot back and lets pump open another host.
void PlaylistAnalyzer::probeNext(const QString &host)
{
    const auto queue = m_queues.find(host);
    while (queue != m_queues.end() && !queue->isEmpty()) {
        const int index = queue->takeFirst();
        const QString url = urlAt(index);
        const QUrl parsed(url);
        if (!parsed.isValid() || parsed.host().isEmpty()) {
            // A link that QUrl rejects counts as broken without a request, so it reaches the
            // stored list.
            record(url, Outcome::broken);
            continue;
        }
        m_currentName = nameAt(index);
        markDirty();
        ++m_openRequests;
        m_mostOpenRequests = std::max(m_mostOpenRequests, m_openRequests);
        m_probers.value(host)->probe(parsed, [this, run = m_run, host, url](int status) {
            --m_openRequests;
            if (run != m_run || !m_running)
                return; // the run was stopped meanwhile: this answer no longer counts
            // Redirects count as working: 200 and 302 pass, while 404 and a status of 0 or less do
            // not.
            record(url, status > 0 && status < 400 ? Outcome::working : Outcome::broken);
            probeNext(host);
        });
        return;
    }
    if (queue != m_queues.end())
        m_queues.erase(queue);
    if (LinkProber *prober = m_probers.take(host)) {
        prober->shutDown();
        // This can run inside the prober's own callback, so the object must not be deleted at
        // once.
        prober->deleteLater();
    }
    // The slot must be free before pump runs, since pump ends the run only at zero active hosts.
    --m_activeHosts;
    pump();
}

void PlaylistAnalyzer::record(const QString &url, Outcome outcome)
{
    switch (outcome) {
    case Outcome::working:
        ++m_working;
        m_workingLinks.insert(url);
        break;
    case Outcome::broken:
        ++m_broken;
        m_brokenLinks.append(url);
        break;
    case Outcome::notChecked:
        ++m_notChecked;
        break;
    }
    markDirty();
}

// Limits how often progress is signalled. Were the interval 100 ms, a change 30 ms after the last
// signal would set one timer for 70 ms later, and further changes until then would share it.
void PlaylistAnalyzer::markDirty()
{
    const qint64 now = m_deps.scheduler ? m_deps.scheduler->clock().monotonicMs() : 0;
    if (m_lastProgressMs < 0 || now - m_lastProgressMs >= kProgressIntervalMs || !m_deps.scheduler) {
        emitProgress();
        return;
    }
    if (m_progressPending)
        return;
    m_progressPending = true;
    m_deps.scheduler->singleShot(kProgressIntervalMs - (now - m_lastProgressMs), this, [this] {
        m_progressPending = false;
        if (m_running)
            emitProgress();
    });
}

void PlaylistAnalyzer::emitProgress()
{
    m_lastProgressMs = m_deps.scheduler ? m_deps.scheduler->clock().monotonicMs() : 0;
    emit progressChanged();
}

// `store` keeps the results and announces the end; `complete` says that every queue was used up. A
// cancelled or replaced run emits no finished signal.
void PlaylistAnalyzer::stop(bool store, bool complete)
{
    if (!m_running)
        return;
    m_running = false;
    for (LinkProber *prober : std::as_const(m_probers)) {
        prober->shutDown();
        prober->deleteLater();
    }
    m_probers.clear();
    m_openRequests = 0;
    m_queues.clear();
    m_readyHosts.clear();
    m_activeHosts = 0;
    emit runningChanged();
    emitProgress();
    // A run that probed nothing has nothing to say about the stored list.
    if (!store || m_working + m_broken == 0) {
        if (store)
            emit finished(complete);
        return;
    }
    // The lists go in by value, so a new run can clear the members while the write is pending.
    startDetached(storeResults(complete, m_brokenLinks, m_workingLinks), u"Analyzer: "_s);
}

QCoro::Task<void> PlaylistAnalyzer::storeResults(bool complete, QStringList broken, QSet<QString> workingFound)
{
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<Box> settings = m_deps.settingsBox ? m_deps.settingsBox() : nullptr;
    if (settings) {
        const QString key(Storage::Settings::brokenStreams.name);
        QStringList value = broken;
        // A complete run replaces the stored list. An unfinished one merges, so that links it
        // never reached stay marked as broken.
        if (!complete) {
            QStringList previous;
            const QCborValue stored = settings->get(key);
            if (stored.isArray()) {
                for (const QCborValue &entry : stored.toArray()) {
                    if (entry.isString())
                        previous.append(entry.toString());
                }
            }
            value = mergeBroken(previous, broken, workingFound);
        }
        co_await settings->put(key, QCborArray::fromStringList(value));
    }
    // The object may have been destroyed during the write, so the local weak pointer is asked
    // before any member is used.
    if (!alive.expired())
        emit finished(complete);
}
