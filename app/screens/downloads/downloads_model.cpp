/*
 * Turns the download service's records into plain maps for a QML list and sends the taps on those
 * rows back to the service. The dependencies come with the constructor or, for an object made by
 * QML, from the context in componentComplete, where the service and the two watch boxes arrive
 * later through a coroutine. Changes of the service's list, of the selected series and of the
 * stored durations end in rebuild, which replaces m_rows whole. The row actions go from an index
 * in m_rows back to the service's record by its id, so a row whose record is gone does nothing.
 */
#include "screens/downloads/downloads_model.h"

#include "app_context.h"
#include "catalogue/channel.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "playback/downloads/download_service.h"
#include "playback/downloads/downloads_list.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Builds the map of one record; `watched` is position and duration in ms and counts just for a
// completed record. The status picks the text, size and accent in the chain below, while the
// can-flags at the end test it again, so a new status has to be added in both places.
QVariantMap itemRow(const DownloadItem &item, const std::pair<qint64, qint64> &watched)
{
    const AppLocalizations &tr = l10n();
    QVariantMap row;
    row.insert(u"kind"_s, u"item"_s);
    row.insert(u"key"_s, item.id);
    row.insert(u"title"_s, item.name);
    row.insert(u"status"_s, item.status);
    row.insert(u"logo"_s, ImageCacheSource::forUrl(item.logo));
    // The bar gets a value cut to its range, so 1.2 becomes 1.0; percentText below is given the
    // uncut progress.
    row.insert(u"progress"_s, std::clamp(item.progress, 0.0, 1.0));
    row.insert(u"startedMs"_s, item.timestamp.toMSecsSinceEpoch());
    // -1 means no watch bar. The completed branch replaces it under the same key, and there it
    // stays -1 when watchedPercent has no value to give.
    row.insert(u"watched"_s, -1);
    QString line;
    QString size;
    QString accent = u"muted"_s;
    if (item.status == u"recording"_s) {
        line = tr.rec();
        size = DownloadsList::megabytesText(item.downloadedSize) + u" MB"_s;
        accent = u"red"_s;
    } else if (item.status == u"downloading"_s || item.status == u"paused"_s) {
        line = item.status == u"paused"_s ? tr.paused() : DownloadsList::percentText(item.progress);
        size = DownloadsList::megabytesText(item.downloadedSize) + u" MB / "_s
               + DownloadsList::megabytesText(item.totalSize) + u" MB"_s;
    } else if (item.status == u"completed"_s) {
        line = tr.completedTapToWatch();
        accent = u"green"_s;
        row.insert(u"watched"_s, DownloadsList::watchedPercent(watched.first, watched.second).value_or(-1));
    } else if (item.status == u"failed"_s) {
        line = tr.anErrorOccurred();
        accent = u"red"_s;
    } else {
        line = tr.queued(); // waiting its turn in the one-at-a-time queue, or not started
    }
    row.insert(u"line"_s, line);
    row.insert(u"sizeText"_s, size);
    row.insert(u"accent"_s, accent);
    row.insert(u"canPause"_s, item.status == u"downloading"_s);
    row.insert(u"canResume"_s, item.status == u"paused"_s);
    row.insert(u"canStop"_s, item.status == u"recording"_s);
    // A queued, paused, running or finished download can be deleted; a recording has to be stopped
    // first. remove() tests the same condition on the live record.
    row.insert(u"canDelete"_s, item.status != u"recording"_s);
    return row;
}

// Carries the same keys as an item's row, with neutral values, so a delegate can read either kind
// without testing for missing keys. The flags are false because the actions work on a single
// record, and itemAt refuses a series row.
QVariantMap seriesRow(const DownloadsList::Row &series)
{
    const AppLocalizations &tr = l10n();
    QVariantMap row;
    row.insert(u"kind"_s, u"series"_s);
    row.insert(u"key"_s, series.seriesName);
    row.insert(u"title"_s, series.seriesName);
    row.insert(u"status"_s, QString());
    row.insert(u"logo"_s, ImageCacheSource::forUrl(series.logo));
    row.insert(u"line"_s, series.active ? tr.episodesDownloadedDownloading(series.completed)
                                        : tr.episodesDownloaded(series.completed));
    row.insert(u"accent"_s, series.active ? u"green"_s : u"muted"_s);
    row.insert(u"sizeText"_s, QString());
    row.insert(u"progress"_s, 0.0);
    row.insert(u"watched"_s, -1);
    row.insert(u"startedMs"_s, 0);
    for (const char *flag : {"canPause", "canResume", "canStop", "canDelete"})
        row.insert(QString::fromLatin1(flag), false);
    return row;
}

// Shared by the watch lookup and the loading coroutine: the lookup is installed while both
// pointers are still null and yields 0 until the coroutine fills them in.
struct WatchBoxes {
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;
};

} // namespace

// Leaves the dependencies empty; componentComplete fetches them from the context.
DownloadsModel::DownloadsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

// Ready at once. m_fromContext stays false, so a later componentComplete does not replace the
// given dependencies.
DownloadsModel::DownloadsModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    connectService();
    rebuild();
}

DownloadsModel::~DownloadsModel() = default;

// Everything but the service can be set here at once. The service is awaited, so the rows stay
// empty until the coroutine's first rebuild.
void DownloadsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext *core = &context->core();
    m_deps.scheduler = &core->scheduler();
    m_deps.navigation = context->navigator();
    // The launcher is held weakly because this function is kept as long as the model; once the
    // launcher is gone a tap does nothing.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](const QList<M3UChannel> &channels,
                                                                                   int index) {
        if (launcher && !channels.isEmpty())
            launcher->open(PlayerLauncher::pageProperties(channels, index));
    };
    auto boxes = std::make_shared<WatchBoxes>();
    m_keepAlive = boxes;
    ProfileNotifier *profile = &context->profile();
    // The key is made at the time of the call from the profile then active, or "default" without
    // one, so a rebuild after a profile switch reads the new profile's positions.
    m_deps.watched = [boxes, profile](const QString &id) -> std::pair<qint64, qint64> {
        const QString profileId = profile->state() ? profile->state()->id : u"default"_s;
        const QString key = HistoryKey::of(profileId, id);
        const qint64 position = boxes->history ? boxes->history->get(key).toInteger() : 0;
        const qint64 duration = boxes->durations ? boxes->durations->get(key).toInteger() : 0;
        return {position, duration};
    };
    QPointer<DownloadsModel> self(this);
    // The lambda captures nothing and takes its values as parameters: the closure dies at the end
    // of this statement, while parameters are kept in the coroutine's frame until it ends.
    startDetached(
        [](QPointer<DownloadsModel> self, CoreContext *core, std::shared_ptr<WatchBoxes> boxes) -> QCoro::Task<void> {
            // The screen can close, and the context go with it, while the service or a box
            // opens: nothing after an await may touch either once the screen is gone.
            DownloadService *service = co_await core->downloads();
            if (!self || !service)
                co_return;
            // The first rebuild comes before the boxes are opened, so the records show without
            // waiting for their watch bars.
            self->m_deps.service = service;
            self->connectService();
            self->rebuild();
            auto history = co_await core->openBox(QString(Storage::Boxes::history.name));
            if (!self)
                co_return;
            auto durations = co_await core->openBox(QString(Storage::Boxes::durations.name));
            if (!self)
                co_return;
            // Both are set after both awaits, so a rebuild in between cannot pair a stored
            // position with a missing duration.
            boxes->history = std::move(history);
            boxes->durations = std::move(durations);
            // The watch bar follows the durations the player writes.
            QObject::connect(boxes->durations.get(), &Box::entryChanged, self.data(), [self] {
                if (self)
                    self->rebuild();
            });
            self->rebuild();
        }(self, core, boxes),
        u"[Downloads] "_s);
}

// Does nothing without a service. The unique connection keeps a repeated call from running rebuild
// twice for one change.
void DownloadsModel::connectService()
{
    if (m_deps.service)
        connect(m_deps.service, &DownloadService::itemsChanged, this, &DownloadsModel::rebuild, Qt::UniqueConnection);
}

void DownloadsModel::refresh()
{
    rebuild();
}

// Reads the service's list afresh and builds either the overview or the selected series' episodes.
// Without a service the list counts as empty.
void DownloadsModel::rebuild()
{
    const QList<DownloadItem> items = m_deps.service ? m_deps.service->items() : QList<DownloadItem>();
    const auto watchedOf = [this](const QString &id) {
        return m_deps.watched ? m_deps.watched(id) : std::pair<qint64, qint64>{0, 0};
    };
    QVariantList rows;
    if (!m_selectedSeries.isEmpty()) {
        const QList<DownloadItem> episodes = DownloadsList::episodes(items, m_selectedSeries);
        // This pass still sends out empty rows with the series selected, so `empty` stays false
        // until the timer's rebuild has brought the overview back.
        if (episodes.isEmpty()) {
            // Its last episode went: back to the overview once this change is through.
            QTimer::singleShot(0, this, [this] {
                m_selectedSeries.clear();
                rebuild();
            });
        }
        for (const DownloadItem &item : episodes)
            rows.append(itemRow(item, watchedOf(item.id)));
    } else {
        for (const DownloadsList::Row &row : DownloadsList::overview(items))
            rows.append(row.isSeries ? seriesRow(row) : itemRow(row.item, watchedOf(row.item.id)));
    }
    // One signal notifies `rows`, `selectedSeries` and `empty` alike, so callers change
    // m_selectedSeries before they call rebuild.
    m_rows = rows;
    emit rowsChanged();
}

// Returns the service's current record, not what the row showed. Nothing comes back for an index
// out of range, a series row or a record that has gone. A value also proves that m_deps.service is
// set, which pause, resume, stop and remove rely on.
std::optional<DownloadItem> DownloadsModel::itemAt(int index) const
{
    if (index < 0 || index >= m_rows.size() || !m_deps.service)
        return std::nullopt;
    const QVariantMap row = m_rows.at(index).toMap();
    if (row.value(u"kind"_s).toString() != u"item"_s)
        return std::nullopt;
    const QString id = row.value(u"key"_s).toString();
    for (const DownloadItem &item : m_deps.service->items())
        if (item.id == id)
            return item;
    return std::nullopt;
}

// Opens a series, plays a completed record, or tells the user why the record cannot be played yet.
void DownloadsModel::activate(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    const QVariantMap row = m_rows.at(index).toMap();
    if (row.value(u"kind"_s).toString() == u"series"_s) {
        m_selectedSeries = row.value(u"key"_s).toString();
        rebuild();
        return;
    }
    const auto item = itemAt(index);
    if (!item)
        return;
    const AppLocalizations &tr = l10n();
    if (item->status == u"completed"_s) {
        // The player plays the record's file: it looks the record up by the item's URL,
        // which is the record's id.
        M3UChannel::Fields fields;
        fields.name = item->name;
        fields.url = item->id;
        fields.logo = item->logo;
        fields.group = tr.downloads();
        fields.type = StreamType::movie;
        const M3UChannel channel(fields);
        if (m_deps.play)
            m_deps.play({channel}, 0);
    } else if (item->status == u"recording"_s) {
        emit toastInfo(tr.info(), tr.recordingInProgressPleaseWaitFor());
    } else {
        emit toastInfo(tr.info(), tr.pleaseWaitForTheDownloadTo());
    }
}

void DownloadsModel::back()
{
    if (m_selectedSeries.isEmpty())
        return;
    m_selectedSeries.clear();
    rebuild();
}

// The live record's status decides, so a tap on a row that has just changed state is dropped.
void DownloadsModel::pause(int index)
{
    if (const auto item = itemAt(index); item && item->status == u"downloading"_s)
        startDetached(m_deps.service->pauseDownload(item->id), u"[Downloads] "_s);
}

// A paused record continues through startDownload, called with the record's own id and fields.
void DownloadsModel::resume(int index)
{
    if (const auto item = itemAt(index); item && item->status == u"paused"_s)
        startDetached(m_deps.service->startDownload(item->id, item->name, item->url, item->logo), u"[Downloads] "_s);
}

// An id such as "rec_schedule_7" is passed on as "schedule_7"; a record without the prefix is left
// alone.
void DownloadsModel::stop(int index)
{
    const auto item = itemAt(index);
    if (!item || item->status != u"recording"_s || !item->id.startsWith(DownloadNames::kRecordingPrefix))
        return;
    // Without its "rec_": a live recording's channel URL, or "schedule_" and a plan id.
    startDetached(m_deps.service->stopRecording(item->id.mid(DownloadNames::kRecordingPrefix.size())), u"[Downloads] "_s);
}

void DownloadsModel::remove(int index)
{
    if (const auto item = itemAt(index); item && item->status != u"recording"_s)
        startDetached(m_deps.service->removeDownload(item->id), u"[Downloads] "_s);
}

// When pageUrl answers with the placeholder page, that page is given the name of the screen it
// stands for; a real page gets no properties.
void DownloadsModel::openScheduledRecordings()
{
    if (!m_deps.navigation)
        return;
    const QString page = u"RecordingPlansScreen"_s;
    const QString url = MainDashboardModel::pageUrl(page);
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : QVariantMap());
}

// Whole seconds by integer division: 61999 ms count as 61 s. Without a scheduler the system's
// clock is used.
QString DownloadsModel::runningTime(qint64 startedMs) const
{
    const qint64 now = m_deps.scheduler ? m_deps.scheduler->clock().epochMs() : QDateTime::currentMSecsSinceEpoch();
    return DownloadsList::runningTimeText((now - startedMs) / 1000);
}
