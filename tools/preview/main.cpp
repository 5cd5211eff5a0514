// Renders one QML scene in a window and saves what the window shows at given moments:
//
//   tivalo_preview [--guest] [--tv] [--lang CODE] [--playlists] [--streams URL] [--guide] [--shots DIR]
//                  [--video FILE | --channels URLS]
//                  SCENE.qml WIDTHxHEIGHT MS:OUT.png...
//
// The scene is created by an engine that imports the application's module, with the
// bundled fonts registered, so it looks as the application does. With --guest the
// application's context is built first, over boxes in a temporary folder of a guest with
// four profiles, so scenes can show the root view and its gates. With --video a player is
// made as `previewPlayer` and plays FILE (a local file, as a download plays). With --lang
// the interface shows in that language (a code such as "tr", "de" or "ar"); --tv sets the
// context property `previewTvMode` that scenes may use for TV mode. With --channels URL,URL
// the scene gets `previewChannels` and `previewTuner.open(index)`, which opens that stream on
// `previewPlayer` (what the playback session does in the application). With --streams URL
// the scene gets `previewStreams`, the address of a loopback stream host
// (tools/preview/player_streams.py) its player pages play from; with --shots DIR the scene
// may save pictures itself through `previewCamera.shoot(name)` and end with
// `previewCamera.quit()`. --guide gives the context a
// programme guide that shows, for every channel, a programme that began 25 minutes ago and
// the one after it (a guest context only). With --playlists the guest also has two
// playlists (an M3U link and an Xtream Codes account) for the profile dialogs to offer.
// --tmdb URL gives the guest context a TMDB whose image service is the loopback picture
// host at URL (tools/preview/loopback_tmdb.py), for the artwork views; scenes read URL as
// `previewTmdb` (empty without it) for pictures of their own. --backend URL gives
// the guest context an account service at URL (tools/preview/loopback_backend.py), where a
// scene can sign in for the account views.
#include "app_context.h"
#include "guide/epg_program.h"
#include "l10n/app_locale.h"
#include "platform/async/async.h"
#include "platform/net/backend_client.h"
#include "platform/plugins/app_dirs.h"
#include "platform/plugins/connectivity.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/secure_storage.h"
#include "platform/plugins/tv_detector.h"
#include "playback/mpv_player.h"
#include "profiles/profile.h"
#include "storage/box_store.h"
#include "system/boot_gate.h"
#include "system/core_context.h"
#include "system/speed_test_service.h"
#include "widgets/application_look.h"

#include <QHash>
#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

namespace {
struct GuestBoxes {
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> playlists;
};

UserProfile sampleProfile(const QString &id, const QString &name, const QString &icon)
{
    UserProfile profile;
    profile.id = id;
    profile.name = name;
    profile.iconAsset = icon;
    return profile;
}

QCborMap samplePlaylist(const QString &id, const QString &name, bool xtream)
{
    QCborMap entry;
    entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("name"), name);
    entry.insert(QStringLiteral("type"), xtream ? QStringLiteral("xtream") : QStringLiteral("m3u"));
    if (xtream) {
        entry.insert(QStringLiteral("xtream_server"), QStringLiteral("http://127.0.0.1:9"));
        entry.insert(QStringLiteral("xtream_username"), QStringLiteral("guest"));
        entry.insert(QStringLiteral("xtream_password"), QStringLiteral("guest"));
    } else {
        entry.insert(QStringLiteral("m3u_url"), QStringLiteral("http://127.0.0.1:9/list.m3u"));
    }
    return entry;
}

QCoro::Task<void> openGuestBoxes(CoreContext &core, GuestBoxes &boxes, QString playlistUrl, bool withPlaylists,
                                 QEventLoop &loop)
{
    // As start-up does: the catalogue's cache and the per-title caches are sealed under the
    // device's file key, so a playlist loads only with the protected store open.
    BoxStore &store = core.boxStore();
    co_await core.openProtectedStore(store.home(), QStringLiteral("main"));
    boxes.settings = co_await store.openBox(QStringLiteral("settings"));
    boxes.playlists = co_await store.openBox(QStringLiteral("playlists"));
    QCborArray profiles;
    profiles.append(sampleProfile(QStringLiteral("1700000000000"), QStringLiteral("Deniz"), QStringLiteral("man_0")).toJson());
    profiles.append(sampleProfile(QStringLiteral("1700000000001"), QStringLiteral("Ece"), QStringLiteral("woman_1")).toJson());
    profiles.append(sampleProfile(QStringLiteral("1700000000002"), QStringLiteral("Ilgın"), QStringLiteral("child_0")).toJson());
    profiles.append(sampleProfile(QStringLiteral("1700000000003"), QStringLiteral("Şule"), QStringLiteral("woman_3")).toJson());
    co_await boxes.settings->put(QStringLiteral("guest_mode"), true);
    co_await boxes.settings->put(QStringLiteral("profiles"), profiles);
    if (!playlistUrl.isEmpty()) {
        // A user who added this M3U playlist: the catalogue loads it when the dashboard opens.
        co_await boxes.settings->put(QStringLiteral("m3u_url"), playlistUrl);
        co_await boxes.settings->put(QStringLiteral("login_type"), QStringLiteral("m3u"));
        QCborMap entry;
        entry.insert(QStringLiteral("type"), QStringLiteral("m3u"));
        entry.insert(QStringLiteral("m3u_url"), playlistUrl);
        entry.insert(QStringLiteral("name"), QStringLiteral("Loopback"));
        co_await boxes.playlists->put(QStringLiteral("1700000000100"), entry);
    }
    if (withPlaylists) {
        co_await boxes.playlists->put(QStringLiteral("1700000000200"),
                                      samplePlaylist(QStringLiteral("1700000000200"), QStringLiteral("Ev"), false));
        co_await boxes.playlists->put(QStringLiteral("1700000000300"),
                                      samplePlaylist(QStringLiteral("1700000000300"), QStringLiteral("Yazlık"), true));
    }
    loop.quit();
}
// Stands in for the playback session in smoke runs: opens the channel a scene asks for on
// the preview's player.
class PreviewTuner : public QObject {
    Q_OBJECT
public:
    PreviewTuner(Player &player, QStringList urls) : m_player(player), m_urls(std::move(urls)) {}
    Q_INVOKABLE void open(int index)
    {
        if (index < 0 || index >= m_urls.size())
            return;
        startDetached(m_player.open(PlayerMedia::stream(m_urls.at(index))), QStringLiteral("Preview: "));
    }

private:
    Player &m_player;
    QStringList m_urls;
};

// Lets a scene take its pictures itself, at the moments it knows (after a first frame, a
// zap...): shoot(name) saves the window as NAME.png in the --shots folder; quit() ends the
// run.
class PreviewCamera : public QObject {
    Q_OBJECT
public:
    explicit PreviewCamera(QString folder) : m_folder(std::move(folder)) {}
    void setWindow(QQuickWindow *window) { m_window = window; }
    Q_INVOKABLE bool shoot(const QString &name)
    {
        if (!m_window || m_folder.isEmpty() || name.contains(QLatin1Char('/')))
            return false;
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        const bool saved = m_window->grabWindow().save(path);
        std::fprintf(stderr, "preview: %s %s\n", saved ? "saved" : "could not write", qPrintable(path));
        return saved;
    }
    Q_INVOKABLE void quit() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

private:
    QString m_folder;
    QQuickWindow *m_window = nullptr;
};

// Stands in for the guide service: every channel shows a long-titled programme that began
// 25 minutes ago and runs for an hour, then a film.
class PreviewGuide : public ProgramGuide {
public:
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &) const override
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 start = now - 25 * 60'000;
        const qint64 end = now + 35 * 60'000;
        return {{QStringLiteral("Akşam Haberleri ve Uzun Bir Program Adı"), {}, start, end},
                {QStringLiteral("Hafta Sonu Sineması: Büyük Macera"), {}, end, end + 120 * 60'000}};
    }
};

// The network as the program's connectivity plugin reports it on a machine whose network
// manager cannot tell: "other", so the dashboard counts as online.
class OtherConnectivity : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString, QVariantMap) override { co_return QStringList{QStringLiteral("other")}; }
};
// The application's folders, all inside the preview's temporary home.
class HomeFolders : public MethodChannelHandler {
public:
    explicit HomeFolders(QString home) : m_home(std::move(home)) {}
    QCoro::Task<QVariant> handle(QString method, QVariantMap) override
    {
        const QString folder = QDir(m_home).filePath(method);
        QDir().mkpath(folder);
        co_return folder;
    }

private:
    QString m_home;
};

// The credential store for one preview run: the device's file key lives in memory and goes
// with the process, as the preview's temporary home does.
class MemoryKeyStore : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override
    {
        const QString key = arguments.value(QStringLiteral("key")).toString();
        if (method == QStringLiteral("read"))
            co_return m_entries.contains(key) ? QVariant(m_entries.value(key)) : QVariant();
        if (method == QStringLiteral("write"))
            m_entries.insert(key, arguments.value(QStringLiteral("value")).toString());
        else if (method == QStringLiteral("delete"))
            m_entries.remove(key);
        co_return QVariant();
    }

private:
    QHash<QString, QString> m_entries;
};
} // namespace

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    QStringList args = application.arguments();
    bool guest = args.size() > 1 && args.at(1) == QStringLiteral("--guest");
    if (guest)
        args.removeAt(1);
    // --tv: the interface in TV mode; --lang CODE: the interface language; --playlist URL: a
    // guest whose M3U playlist is URL; --playlists: a guest with two playlists.
    bool tv = false;
    bool withPlaylists = false;
    bool fakeGuide = false;
    QString playlistUrl;
    QString tmdbHost;
    QString backendUrl;
    QString streams;
    QString shots;
    for (bool more = true; more;) {
        more = false;
        if (args.size() > 1 && args.at(1) == QStringLiteral("--tv")) {
            tv = true;
            args.removeAt(1);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--lang")) {
            AppLocale::init(args.at(2));
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 1 && args.at(1) == QStringLiteral("--guide")) {
            fakeGuide = true;
            args.removeAt(1);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--shots")) {
            shots = args.at(2);
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--streams")) {
            streams = args.at(2);
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--playlist")) {
            playlistUrl = args.at(2);
            guest = true;
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--tmdb")) {
            tmdbHost = args.at(2);
            guest = true;
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 2 && args.at(1) == QStringLiteral("--backend")) {
            backendUrl = args.at(2);
            guest = true;
            args.remove(1, 2);
            more = true;
        } else if (args.size() > 1 && args.at(1) == QStringLiteral("--playlists")) {
            withPlaylists = true;
            guest = true;
            args.removeAt(1);
            more = true;
        }
    }
    QString videoFile;
    if (args.size() > 2 && args.at(1) == QStringLiteral("--video")) {
        videoFile = args.at(2);
        args.remove(1, 2);
    }
    QStringList channelUrls;
    if (args.size() > 2 && args.at(1) == QStringLiteral("--channels")) {
        channelUrls = args.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        args.remove(1, 2);
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tivalo_preview [--guest] [--tv] [--lang CODE] [--playlist URL | --playlists] [--tmdb URL] [--backend URL] [--streams URL] [--guide] [--shots DIR] "
                             "[--video FILE | --channels URLS] SCENE.qml WIDTHxHEIGHT MS:OUT.png...\n");
        return 2;
    }
    applyApplicationLook();

    QTemporaryDir home;
    GuestBoxes boxes;
    PreviewGuide guide;
    PluginRegistry plugins; // the views shown here reach no plugin but these
    plugins.registerPlugin(QString::fromLatin1(Connectivity::kChannel), std::make_shared<OtherConnectivity>());
    plugins.registerPlugin(QString::fromLatin1(AppDirs::kChannel), std::make_shared<HomeFolders>(home.path()));
    plugins.registerPlugin(QString::fromLatin1(SecureStorage::kChannel), std::make_shared<MemoryKeyStore>());
    std::unique_ptr<AppContext> context;
    if (guest) {
        CoreContext::Config config;
        config.plugins = &plugins;
        config.home = home.path();
        if (!backendUrl.isEmpty()) // the loopback backend (loopback_backend.py) takes any key
            config.backend = BackendClient::Config{backendUrl, QStringLiteral("preview-anon-key")};
        if (!tmdbHost.isEmpty()) // a dummy key: the loopback host answers pictures only
            config.tmdb = {QStringLiteral("0123456789abcdef0123456789abcdef"), tmdbHost + QStringLiteral("/3"),
                           tmdbHost + QStringLiteral("/t/p/")};
        // The speed test measures against the host TIVALO_SPEED_TEST_URL names, as in the program.
        config.speedTestHost = SpeedTestService::configuredUrl();
        context = std::make_unique<AppContext>(config);
        QEventLoop loop;
        auto opening = openGuestBoxes(context->core(), boxes, playlistUrl, withPlaylists, loop);
        loop.exec();
        if (tv)
            context->core().tvDetector().applyOverride(QStringLiteral("tv"), 1080.0);
        context->openUserState();
        if (fakeGuide)
            context->setProgramGuide(&guide);
        // Start-up's metadata cache work is not part of a preview: the catalogue may load.
        context->core().bootGate().markTmdbCacheReady();
    }
    const QStringList size = args.at(2).split(QLatin1Char('x'));
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (context)
        context->attachTo(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("previewTvMode"), tv);
    engine.rootContext()->setContextProperty(QStringLiteral("previewStreams"), streams);
    engine.rootContext()->setContextProperty(QStringLiteral("previewTmdb"), tmdbHost);
    PreviewCamera camera(shots);
    engine.rootContext()->setContextProperty(QStringLiteral("previewCamera"), &camera);
    std::unique_ptr<MpvPlayer> player;
    std::unique_ptr<PreviewTuner> tuner;
    if (!videoFile.isEmpty() || !channelUrls.isEmpty()) {
        player = MpvPlayer::create(PlayerConfiguration{});
        engine.rootContext()->setContextProperty(QStringLiteral("previewPlayer"), player.get());
        // No sound device under Xvfb.
        startDetached(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")), QStringLiteral("Preview: "));
    }
    if (!channelUrls.isEmpty()) {
        tuner = std::make_unique<PreviewTuner>(*player, channelUrls);
        engine.rootContext()->setContextProperty(QStringLiteral("previewTuner"), tuner.get());
        engine.rootContext()->setContextProperty(QStringLiteral("previewChannels"), channelUrls);
    }
    QQmlComponent component(&engine, QUrl::fromLocalFile(QDir::current().absoluteFilePath(args.at(1))));
    QObject *created = component.create();
    auto *root = qobject_cast<QQuickItem *>(created);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QQuickWindow window;
    camera.setWindow(&window);
    window.setColor(QColor::fromRgba(0xFF160000));
    window.resize(width, height);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(width, height));
    window.show();
    window.requestActivate();
    if (player && !videoFile.isEmpty()) {
        // Opened once the scene has bound its surface, as a player screen does.
        const PlayerMedia media = PlayerMedia::download(QUrl::fromLocalFile(QFileInfo(videoFile).absoluteFilePath()).toString());
        startDetached(player->open(media), QStringLiteral("Preview: "));
    }

    int pending = 0;
    for (int i = 3; i < args.size(); ++i) {
        const int colon = args.at(i).indexOf(QLatin1Char(':'));
        const int ms = args.at(i).left(colon).toInt();
        const QString out = args.at(i).mid(colon + 1);
        ++pending;
        QTimer::singleShot(ms, &window, [&window, out, &pending] {
            if (!window.grabWindow().save(out))
                std::fprintf(stderr, "could not write %s\n", qPrintable(out));
            if (--pending == 0)
                QCoreApplication::quit();
        });
    }
    return application.exec();
}

#include "main.moc"
