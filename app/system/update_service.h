#pragma once

#include "system/calling_screen.h"

#include <QCborMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class BoxStore;
class Clock;
struct PackageInfo;

// One release row of the backend's `app_updates` table.
struct AppUpdateInfo {
    QString latestVersion;
    qint64 latestBuildNumber = 0;
    QString title;
    QString releaseNotes;
    bool isForceUpdate = false;
    std::optional<QString> urlWindows;
    std::optional<QString> urlLinux;
    QString urlFallback;

    // Missing columns take their defaults: "1.0.0", 0, the localized `newUpdateAvailable`,
    // empty notes, not forced, the site's download page.
    static AppUpdateInfo fromJson(const QCborMap &row);
    // This platform's download: `url_linux` when present and not empty, else the fallback.
    QString downloadUrlForCurrentPlatform() const;
    // True when this platform has a download of its own that may be opened (an https
    // `url_linux`): only then can a forced update lock the application.
    bool hasPlatformDownload() const;
    // A forced update that this platform can follow.
    bool locksApp() const { return isForceUpdate && hasPlatformDownload(); }
};

// The screen an update check runs from.
class UpdateScreen : public CallingScreen {
public:
    // Shows the update dialog (not awaited); `onUpdate` is its update button's action.
    virtual void showUpdateDialog(const QString &currentVersion, const AppUpdateInfo &info,
                                  std::function<void()> onUpdate) = 0;
    // Opens an address in the external browser; false when nothing can open it.
    virtual bool openExternal(const QString &url) = 0;
};

// Compares the newest release row of the backend with the running version and offers the
// update. An automatic check prompts at most once in 24 hours unless the release is a
// forced one; a manual one reports its outcome with a toast when it shows no dialog.
class UpdateService {
public:
    using PackageReader = std::function<std::optional<PackageInfo>()>;

    // `backend` may be null (no hosted backend): the query then fails.
    UpdateService(BackendClient *backend, BoxStore &boxes, const Clock &clock, PackageReader package);

    // Never fails for its caller.
    QCoro::Task<void> checkForUpdates(std::shared_ptr<UpdateScreen> screen, bool isManual = false);

    static bool isVersionNewer(qint64 currentBuild, const QString &currentVersion, qint64 latestBuild,
                               const QString &latestVersion);
    // Opens `url` through `screen` when it is an https address; true when it was opened.
    static bool openDownload(UpdateScreen &screen, const QString &url);

private:
    BackendClient *m_backend;
    BoxStore &m_boxes;
    const Clock &m_clock;
    PackageReader m_package;
};
