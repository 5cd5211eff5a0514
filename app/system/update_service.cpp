/*
 * Fetches the release row with the highest build number, compares it with the running package and
 * shows the update dialog when the release is newer. A check goes through package information,
 * query, comparison, the 24-hour gap and the dialog, and leaves at the first step that rules a
 * prompt out. The gap rests on a time in the settings box that manual and automatic checks share.
 * The dialog's button leads to openDownload, which tests the address just before opening it.
 */
#include "system/update_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/package_info.h"
#include "system/site_links.h"

#include "platform/async/async.h"

#include <QCborArray>
#include <QUrl>
#include <array>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kTable = "app_updates"_L1;
constexpr qint64 kPromptGapHours = 24;
constexpr qint64 kHourMs = 3'600'000;

std::optional<QString> optionalText(const QCborMap &row, QLatin1StringView column)
{
    const QCborValue value = row.value(column);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The first three numeric components of a version text; the part after "+" is ignored and
// a piece that is no number counts as 0.
std::array<qint64, 3> componentsOf(const QString &version)
{
    // "2.10.1+45" gives {2, 10, 1} and "3.1" gives {3, 1, 0}; "1.4-beta" gives {1, 0, 0}, since
    // "4-beta" fails to parse as a whole.
    const QStringList pieces = version.section(u'+', 0, 0).split(u'.');
    std::array<qint64, 3> components{0, 0, 0};
    for (qsizetype i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const qint64 value = pieces[i].toLongLong(&ok);
        components[size_t(i)] = ok ? value : 0;
    }
    return components;
}

bool isHttps(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == u"https" && !parsed.host().isEmpty();
}
} // namespace

AppUpdateInfo AppUpdateInfo::fromJson(const QCborMap &row)
{
    AppUpdateInfo info;
    info.latestVersion = Json::textOf(row.value("latest_version"_L1)).value_or(u"1.0.0"_s);
    const QCborValue build = row.value("latest_build_number"_L1);
    // The build number may arrive as a double, whose fraction is cut off; any other type gives 0,
    // which isVersionNewer takes as unknown.
    info.latestBuildNumber = build.isInteger() ? build.toInteger() : build.isDouble() ? qint64(build.toDouble()) : 0;
    info.title = optionalText(row, "title"_L1).value_or(l10n().newUpdateAvailable());
    info.releaseNotes = optionalText(row, "release_notes"_L1).value_or(QString());
    info.isForceUpdate = row.value("is_force_update"_L1).isTrue();
    info.urlWindows = optionalText(row, "url_windows"_L1);
    info.urlLinux = optionalText(row, "url_linux"_L1);
    info.urlFallback = optionalText(row, "url_fallback"_L1).value_or(SiteLinks::download());
    return info;
}

QString AppUpdateInfo::downloadUrlForCurrentPlatform() const
{
    if (urlLinux && !urlLinux->isEmpty())
        return *urlLinux;
    return urlFallback;
}

bool AppUpdateInfo::hasPlatformDownload() const { return urlLinux && isHttps(*urlLinux); }

UpdateService::UpdateService(BackendClient *backend, BoxStore &boxes, const Clock &clock, PackageReader package)
    : m_backend(backend), m_boxes(boxes), m_clock(clock), m_package(std::move(package))
{
}

bool UpdateService::isVersionNewer(qint64 currentBuild, const QString &currentVersion, qint64 latestBuild,
                                   const QString &latestVersion)
{
    // Build numbers decide alone when both are known: 42 is newer than 41 even if the version
    // texts are equal. A 0 on either side leaves the choice to the texts.
    if (currentBuild >= 1 && latestBuild >= 1)
        return currentBuild < latestBuild;
    const auto current = componentsOf(currentVersion);
    const auto latest = componentsOf(latestVersion);
    for (size_t i = 0; i < 3; ++i) {
        // The first differing component decides, compared as a number: 1.10.0 is newer than 1.9.0
        // because 10 > 9, whatever follows.
        if (latest[i] != current[i])
            return latest[i] > current[i];
    }
    return false;
}

bool UpdateService::openDownload(UpdateScreen &screen, const QString &url)
{
    if (!isHttps(url)) {
        logLine(u"[UpdateService] Yalnızca https indirme adresleri açılır: "_s + url);
        return false;
    }
    return screen.openExternal(url);
}

QCoro::Task<void> UpdateService::checkForUpdates(std::shared_ptr<UpdateScreen> screen, bool isManual)
{
    const std::optional<PackageInfo> package = m_package ? m_package() : std::nullopt;
    if (!package) {
        logLine(u"[UpdateService] Paket bilgisi okunamadı: no package information"_s);
        if (isManual && screen->isShown())
            screen->showToast(NoticeKind::info, l10n().info(), l10n().versionInfoUnavailable());
        co_return;
    }
    try {
        bool ok = false;
        const qint64 currentBuild = package->buildNumber.toLongLong(&ok);
        const qint64 build = ok ? currentBuild : 0;

        std::optional<AppUpdateInfo> info;
        BackendResult answer;
        if (m_backend) {
            TableQuery query;
            query.table = kTable;
            // With a single row asked for, this order picks the release: rows without a build
            // number come last and cannot displace a numbered one.
            query.order = u"latest_build_number.desc.nullslast"_s;
            query.limit = 1;
            answer = co_await m_backend->select(query);
        } else {
            answer.error = u"no hosted backend"_s;
            answer.notAvailable = true;
        }
        if (!answer.ok) {
            logLine(u"[UpdateService] Supabase app_updates sorgulama hatası: "_s + answer.error);
            // A manual check then reports as when no release is listed.
        } else if (answer.data.isArray() && !answer.data.toArray().isEmpty()) {
            info = AppUpdateInfo::fromJson(answer.data.toArray().first().toMap());
        }

        const auto upToDate = [&] {
            if (isManual && screen->isShown())
                screen->showToast(NoticeKind::success, l10n().success(), l10n().appUpToDate(package->version));
        };
        if (!info || !isVersionNewer(build, package->version, info->latestBuildNumber, info->latestVersion)) {
            upToDate();
            co_return;
        }

        const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
        // A forced release skips the gap only when this platform has its own https download;
        // otherwise it is held back like an ordinary one.
        if (!isManual && !info->locksApp()) {
            const qint64 last = settings ? Json::lenientInt(settings->get(Storage::Settings::lastUpdatePromptTs.name))
                                               .value_or(0)
                                         : 0;
            // Whole hours are compared: 23 h 59 min divides to 23 and stays quiet, 24 h prompts.
            // With no stored time, last is 0 and the gap has long passed.
            if ((m_clock.epochMs() - last) / kHourMs < kPromptGapHours)
                co_return;
        }
        // The screen may have gone away during the query. Leaving before the time is stored keeps
        // an unseen prompt from using up the day's one.
        if (!screen->isShown())
            co_return;
        // Manual and forced prompts are stored too, so they also start a new 24 hours for
        // automatic checks. The write is detached: the dialog does not wait for it.
        if (settings)
            startDetached(settings->put(Storage::Settings::lastUpdatePromptTs.name, m_clock.epochMs()),
                          u"[UpdateService] Settings write failed: "_s);
        const QString url = info->downloadUrlForCurrentPlatform();
        // The button's action holds only a weak reference, so a dialog that keeps the action does
        // not keep its screen alive; once the screen is gone, the button does nothing.
        std::weak_ptr<UpdateScreen> target = screen;
        screen->showUpdateDialog(package->version, *info, [target, url] {
            if (const auto alive = target.lock())
                openDownload(*alive, url);
        });
    } catch (const std::exception &e) {
        logLine(u"[UpdateService] Güncelleme kontrolü hatası: "_s + QString::fromUtf8(e.what()));
        if (isManual && screen->isShown())
            screen->showToast(NoticeKind::error, l10n().error(), l10n().updateCheckFailed());
    }
}
