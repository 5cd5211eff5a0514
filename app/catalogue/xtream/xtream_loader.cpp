#include "catalogue/xtream/xtream_loader.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/xtream/xtream_catalog.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/log.h"
#include "platform/net/body_checks.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kHourMs = 3'600'000;

// A request's outcome without raising, so that all of them can run at once and each is
// awaited whatever the others did.
struct FetchedList {
    QCborArray list;
    std::optional<QString> error;
};
struct FetchedBody {
    XtreamBody body;
    std::optional<QString> error;
};

QCoro::Task<FetchedList> settle(QCoro::Task<QCborArray> task)
{
    FetchedList out;
    try {
        out.list = co_await std::move(task);
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

QCoro::Task<FetchedBody> settle(QCoro::Task<XtreamBody> task)
{
    FetchedBody out;
    try {
        out.body = co_await std::move(task);
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// A category list that could not be had only costs the group names: its streams fall back
// to the default groups.
XtreamCategoryMap categoriesOf(const FetchedList &fetched, const QString &what)
{
    if (fetched.error)
        logLine(u"ChannelProvider: Xtream "_s + what + u" kategorileri alınamadı: "_s + *fetched.error);
    return XtreamCatalog::categoryMap(fetched.list);
}

// A stream list that did not arrive. `answered`: the server answered, but not with a
// panel's list (a status other than 200 below 500, a web page, anything but JSON);
// otherwise no answer came, it broke off, or the server was in trouble.
class ListFailure : public std::runtime_error {
public:
    ListFailure(const QString &message, bool answered)
        : std::runtime_error(message.toStdString()), m_answered(answered)
    {
    }
    bool answered() const { return m_answered; }

private:
    bool m_answered;
};

// A stream list must have arrived whole, with status 200.
QByteArray streamBytes(FetchedBody fetched, const QString &action)
{
    if (fetched.error)
        throw ListFailure(*fetched.error, false);
    // A 5xx is a server in trouble, which a later try may find well; 404 and the like
    // answer an address where no panel's player API is.
    if (!fetched.body.ok())
        throw ListFailure(action + u": HTTP "_s + QString::number(fetched.body.status), fetched.body.status < 500);
    if (!BodyChecks::jsonComplete(fetched.body.bytes)) {
        // JSON that stops short was cut on its way; anything else was never a panel's list.
        const QByteArray start = fetched.body.bytes.trimmed().left(1);
        const bool json = start == "[" || start == "{";
        throw ListFailure(action + (json ? u": the answer ends early ("_s : u": the answer is no JSON ("_s)
                              + QString::number(fetched.body.bytes.size()) + u" bytes)"_s,
                          !json);
    }
    return std::move(fetched.body.bytes);
}

QString unreadableListMessage(const XtreamListError &error)
{
    const qint64 offset = *error.offset();
    switch (error.list()) {
    case XtreamList::live:
        return l10n().xtreamLiveListUnreadable(offset);
    case XtreamList::movies:
        return l10n().xtreamMovieListUnreadable(offset);
    case XtreamList::series:
        break;
    }
    return l10n().xtreamSeriesListUnreadable(offset);
}

qint64 stampOf(const Box &settings)
{
    const QCborValue value = settings.get(Storage::Settings::xtreamLastUpdate.name);
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

} // namespace

namespace XtreamLoader {

QCoro::Task<void> loadXtreamNative(ChannelNotifier &notifier, const SettingsState &settings, XtreamClientState &client,
                                   std::shared_ptr<Box> settingsBox)
{
    QPointer<ChannelNotifier> self(&notifier);
    const QString server = settings.xtreamServer;
    const QString username = settings.xtreamUsername;
    const QString password = settings.xtreamPassword;
    const qint64 intervalHours = settings.updateIntervalHours;

    const bool hasCatalogue = !notifier.state().allChannels->empty();
    const qint64 now = client.clock().epochMs();
    const bool sourceChanged = !notifier.catalogMatchesActiveSource();
    if (sourceChanged)
        logLine(u"ChannelProvider: Xtream kaynağı değişti — katalog yeniden çekiliyor"_s);
    const bool fetch = sourceChanged || intervalHours == 0 || now - stampOf(*settingsBox) > intervalHours * kHourMs;
    if (!fetch && hasCatalogue) {
        startDetached(notifier.loadTrending(), u"ChannelProvider: "_s);
        startDetached(notifier.loadEpg(), u"ChannelProvider: EPG: "_s);
        co_return;
    }
    if (fetch) {
        ChannelState::Changes loading;
        if (hasCatalogue) {
            loading.isBackgroundLoading = true;
        } else {
            loading.isLoading = true;
            loading.loadingMessage = l10n().connectingToServer();
        }
        notifier.publish(loading);
    }
    // The snapshot is marked as the source it was loaded for, even if the settings change
    // meanwhile.
    const QString sourceKey = notifier.activeSourceKey();

    try {
        XtreamCodesService service(client, server, username, password);
        // Every list at once: the panel answers them independently and the large ones take
        // most of the time.
        QCoro::Task<FetchedList> liveCategories = settle(service.getLiveCategories());
        QCoro::Task<FetchedList> vodCategories = settle(service.getVodCategories());
        QCoro::Task<FetchedList> seriesCategories = settle(service.getSeriesCategories());
        QCoro::Task<FetchedBody> live = settle(service.getLiveStreamsBytes());
        QCoro::Task<FetchedBody> vod = settle(service.getVodStreamsBytes());
        QCoro::Task<FetchedBody> series = settle(service.getSeriesBytes());

        const FetchedList liveCategoryList = co_await std::move(liveCategories);
        const FetchedList vodCategoryList = co_await std::move(vodCategories);
        const FetchedList seriesCategoryList = co_await std::move(seriesCategories);
        XtreamParseInput input;
        input.liveCategories = categoriesOf(liveCategoryList, u"canlı"_s);
        input.vodCategories = categoriesOf(vodCategoryList, u"film"_s);
        input.seriesCategories = categoriesOf(seriesCategoryList, u"dizi"_s);
        FetchedBody liveBody = co_await std::move(live);
        FetchedBody vodBody = co_await std::move(vod);
        FetchedBody seriesBody = co_await std::move(series);
        if (!self)
            co_return;
        // Any answer at all shows the panel is reachable, whatever the device reports of its
        // network.
        const bool answered = !liveCategoryList.error || !vodCategoryList.error || !seriesCategoryList.error
            || !liveBody.error || !vodBody.error || !seriesBody.error;
        if (answered)
            notifier.noteSourceAnswered(sourceKey);
        input.liveBytes = streamBytes(std::move(liveBody), u"get_live_streams"_s);
        input.vodBytes = streamBytes(std::move(vodBody), u"get_vod_streams"_s);
        input.seriesBytes = streamBytes(std::move(seriesBody), u"get_series"_s);
        input.baseUrl = server.endsWith(u'/') ? server.chopped(1) : server;
        input.username = username;
        input.password = password;

        XtreamParseOutput parsed = co_await runInWorker(XtreamCatalog::parse, std::move(input));
        if (!self)
            co_return;
        if (parsed.skippedElements > 0 || parsed.mistypedValues > 0)
            logLine(u"ChannelProvider: Xtream listelerinde "_s + QString::number(parsed.skippedElements)
                    + u" öğe atlandı, "_s + QString::number(parsed.mistypedValues) + u" değer yok sayıldı"_s);
        // The catch-up days are known before the catalogue shows, so the guide finds them.
        co_await client.captureArchiveInfo(std::move(parsed.archive));
        if (!self)
            co_return;

        auto channels = std::make_shared<const std::vector<M3UChannel>>(std::move(parsed.channels));
        auto seriesList = std::make_shared<const std::vector<TVSeries>>(std::move(parsed.series));
        notifier.setSourceItems(channels, seriesList);
        const bool published = co_await notifier.applyData(channels, seriesList, std::nullopt, sourceKey);
        if (!self)
            co_return;
        // Only a published catalogue moves the stamp and replaces the snapshot files: one a
        // newer categorisation overtook is not what the stamp would then claim is shown.
        if (!published) {
            logLine(u"ChannelProvider: Xtream kataloğu yayınlanmadı, damga yerinde kaldı"_s);
            ChannelState::Changes done;
            done.isBackgroundLoading = false;
            notifier.publish(done);
            co_return;
        }
        settingsBox->put(Storage::Settings::xtreamLastUpdate.name, now);
        startDetached(notifier.persistCatalogCache(channels, seriesList, sourceKey),
                      u"Katalog önbelleği yazılamadı: "_s);
        startDetached(notifier.loadTrending(), u"ChannelProvider: "_s);
        startDetached(notifier.loadEpg(), u"ChannelProvider: EPG: "_s);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *unreadable = dynamic_cast<const XtreamListError *>(&e);
        logLine(u"ChannelProvider: Xtream Fetch Başarısız: "_s + (unreadable ? unreadable->action() + u": "_s : QString())
                + QString::fromUtf8(e.what()));
        // A server that answered, but not as a panel, is told apart from no answer at all:
        // the user then checks the address, not the connection. A list that came but cannot
        // be read is named, with the place its reader stopped, for the panel's keeper.
        const auto *list = dynamic_cast<const ListFailure *>(&e);
        const bool notAPanel = (list && list->answered()) || dynamic_cast<const FormatError *>(&e);
        ChannelState::Changes failed;
        failed.isBackgroundLoading = false;
        if (notifier.state().allChannels->empty()) {
            failed.isLoading = false;
            if (unreadable && unreadable->offset())
                failed.errorMessage = std::optional<QString>(unreadableListMessage(*unreadable));
            else
                failed.errorMessage =
                    std::optional<QString>(notAPanel ? l10n().xtreamNotAPanel() : l10n().connectionErrorCheckInternet());
            failed.isOfflineMode = !notAPanel;
        }
        notifier.publish(failed);
    }
}

} // namespace XtreamLoader
