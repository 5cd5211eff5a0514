#pragma once

#include "platform/async/guard.h"

#include <QCborMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;
class Box;
class ProfileNotifier;
class ProfilesListNotifier;
class SettingsNotifier;
struct SettingsState;

// Every playlist of box `playlists`, oldest first, to make one the current profile's
// playlist, to edit or to delete. The list follows the box (cloud pulls and the setup
// screen write it too). Deleting the playlist that is the active source also clears the
// active playlist's settings, as removing the active playlist does; profiles that named it
// keep the id and are asked for a playlist the next time they are opened.
class PlaylistManagerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)

public:
    struct Services {
        std::shared_ptr<Box> playlists;
        SettingsNotifier *settings = nullptr;
        ProfilesListNotifier *profiles = nullptr;
        ProfileNotifier *profile = nullptr;
        QString playlistsFolder;
        std::function<QCoro::Task<void>()> pushToCloud; // none: no cloud
    };
    static Services servicesFor(AppContext &context);

    // Whether the settings' active source is this entry: the same M3U address, or the same
    // Xtream server and user name.
    static bool isActiveSource(const QCborMap &entry, const SettingsState &settings);

    explicit PlaylistManagerModel(QObject *parent = nullptr); // services from the engine's context
    explicit PlaylistManagerModel(Services services, QObject *parent = nullptr);
    ~PlaylistManagerModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // One map per entry in ascending id order: `id`, `name` (the unnamed text when none),
    // `xtream` and `typeLabel`.
    QVariantList entries() const { return m_entries; }
    bool empty() const { return m_entries.isEmpty(); }

    Q_INVOKABLE void activate(const QString &id);
    // After the user confirmed the deletion.
    Q_INVOKABLE void deleteConfirmed(const QString &id);

    QCoro::Task<void> runActivate(QString id);
    QCoro::Task<void> runDelete(QString id);

signals:
    void entriesChanged();
    void dashboardRequested();
    void setupRequested(); // no playlist left: the setup screen in first-run mode
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    void attach();
    void rebuild();

    Services m_services;
    bool m_fromContext = false;
    QVariantList m_entries;
    Guard::Source m_guards{this};
};
