#pragma once

#include "platform/async/guard.h"
#include "platform/async/pending_answer.h"

#include <QCborMap>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class Clock;
class ProfileNotifier;
class ProfilesListNotifier;
class SettingsNotifier;

// The form that creates or edits a playlist entry: an M3U link or imported file, or an
// Xtream Codes account, with a name and the device's refresh interval; and, for a new
// entry, the remote-add card whose poll may complete the form by itself.
// First-run mode activates the entry, makes or binds the first profile and asks for the
// dashboard; adding mode closes with the entry's id, or goes back when it is a page.
class SetupModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isAdding READ isAdding WRITE setAdding NOTIFY modeChanged)
    Q_PROPERTY(QString editId READ editId WRITE setEditId NOTIFY modeChanged)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString m3uUrl READ m3uUrl WRITE setM3uUrl NOTIFY formChanged)
    Q_PROPERTY(QString xtreamServer READ xtreamServer WRITE setXtreamServer NOTIFY formChanged)
    Q_PROPERTY(QString xtreamUsername READ xtreamUsername WRITE setXtreamUsername NOTIFY formChanged)
    Q_PROPERTY(QString xtreamPassword READ xtreamPassword WRITE setXtreamPassword NOTIFY formChanged)
    // The drop-down: {value, label} rows, and the row of the chosen interval.
    Q_PROPERTY(QVariantList refreshOptions READ refreshOptions NOTIFY refreshChanged)
    Q_PROPERTY(int refreshIndex READ refreshIndex WRITE setRefreshIndex NOTIFY refreshChanged)
    Q_PROPERTY(bool showRemoteCard READ showRemoteCard NOTIFY modeChanged)
    Q_PROPERTY(QString deviceCode READ deviceCode NOTIFY remoteChanged)
    Q_PROPERTY(QString shareUrl READ shareUrl NOTIFY remoteChanged)
    Q_PROPERTY(bool registered READ registered NOTIFY remoteChanged)
    Q_PROPERTY(QString remoteStatusText READ remoteStatusText NOTIFY remoteChanged)
    // Whether playlists can be sent to this device at all: a build without an account
    // service has no device code, and the card says so instead of waiting for one.
    Q_PROPERTY(bool remoteAvailable READ remoteAvailable NOTIFY remoteChanged)
    Q_PROPERTY(bool showAccount READ showAccount NOTIFY modeChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY modeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Whether the form is a page of the navigator over the page that opened it (the view
    // tells), rather than laid over its opener's own page, which hears `closeRequested`.
    Q_PROPERTY(bool openedAsPage READ openedAsPage WRITE setOpenedAsPage NOTIFY modeChanged)
    // Whether the form may be left without saving (Back, Escape, the back arrow): while
    // adding, while editing a stored entry, and whenever there is a page to go back to.
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY modeChanged)

public:
    // The polling of playlists sent from the web site for this device's code.
    struct Remote {
        // Starts one poll now and one every 4 s; each result lists the entries that poll
        // stored in box `playlists`.
        std::function<void(std::function<void(const QList<QCborMap> &stored)>)> startPolling{};
        std::function<void()> stopPolling{};
        std::function<QString()> code{};
        std::function<QString()> shareUrl{};
        std::function<bool()> registered{};
        std::function<bool()> refused{};
    };

    struct Services {
        std::shared_ptr<Box> playlists;
        SettingsNotifier *settings = nullptr;
        ProfilesListNotifier *profiles = nullptr;
        ProfileNotifier *profile = nullptr;
        const Clock *clock = nullptr;
        QString playlistsFolder;                                 // where imported playlist files live
        std::function<QCoro::Task<void>()> pushToCloud{};        // none: no cloud
        std::function<QCoro::Task<std::optional<QString>>()> pickAndImport{}; // the copy's path; none: cancelled
        std::function<QCoro::Task<void>()> signOut{};
        std::function<std::optional<QString>()> accountEmail{}; // set while an account is signed in
        // Loads the active source afresh (an edited entry that is active); none: no catalogue.
        std::function<QCoro::Task<void>()> reloadCatalogue{};
        Remote remote{};
    };

    // The fixed intervals of the drop-down, in hours.
    static const QList<int> &refreshChoices();

    explicit SetupModel(QObject *parent = nullptr);
    explicit SetupModel(Services services, QObject *parent = nullptr);
    ~SetupModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool isAdding() const { return m_adding; }
    void setAdding(bool adding);
    QString editId() const { return m_editId; }
    void setEditId(const QString &id);
    int tab() const { return m_tab; }
    void setTab(int tab);
    QString name() const { return m_name; }
    void setName(const QString &text);
    QString m3uUrl() const { return m_m3uUrl; }
    void setM3uUrl(const QString &text);
    QString xtreamServer() const { return m_server; }
    void setXtreamServer(const QString &text);
    QString xtreamUsername() const { return m_username; }
    void setXtreamUsername(const QString &text);
    QString xtreamPassword() const { return m_password; }
    void setXtreamPassword(const QString &text);
    QVariantList refreshOptions() const;
    int refreshIndex() const;
    void setRefreshIndex(int index);
    int refreshHours() const { return m_refreshHours; }
    bool showRemoteCard() const { return m_editId.isEmpty(); }
    QString deviceCode() const;
    QString shareUrl() const;
    bool registered() const;
    // The line under the code (DeviceCodeModel::statusText).
    QString remoteStatusText() const;
    bool remoteAvailable() const { return bool(m_services.remote.startPolling); }
    bool showAccount() const;
    QString accountEmail() const;
    bool busy() const { return m_busy; }
    bool isPolling() const { return m_polling; }
    bool openedAsPage() const { return m_openedAsPage; }
    void setOpenedAsPage(bool page);
    bool canLeave() const { return m_adding || m_editing || m_openedAsPage; }

    // Fills the form from the edited entry; a new entry starts with empty fields and a
    // default name no other entry has, and polls for a playlist sent from the web site.
    // Once; QML's instance starts when it is complete.
    void start();

    // Leaves the form without saving, where it can be left: a page goes back to the page
    // under it, a form laid over its opener's page closes with no id.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void saveAndStart();
    QCoro::Task<void> saveAndStartTask();
    Q_INVOKABLE void pickLocalFile();
    QCoro::Task<void> pickLocalFileTask();
    Q_INVOKABLE void signOut();
    QCoro::Task<void> signOutTask();
    // The code, its address or the registration changed.
    Q_INVOKABLE void remoteStateChanged() { emit remoteChanged(); }
    // A poll's result: the entries it stored.
    void onRemoteResult(const QList<QCborMap> &stored);
    // The view's answer to `filePickRequested`: the chosen file, or an empty URL when the
    // dialog was cancelled.
    Q_INVOKABLE void answerFilePick(const QUrl &file);
    // The view is going away: polling stops and no later step acts.
    Q_INVOKABLE void dispose();

signals:
    void modeChanged();
    void formChanged();
    void refreshChanged();
    void remoteChanged();
    void busyChanged();
    // kind: "success", "error" or "info".
    void toastRequested(const QString &kind, const QString &title, const QString &message);
    // Adding mode, laid over its opener's page: the form closes with the saved entry's id,
    // or with none when it was left.
    void closeRequested(const QString &id);
    // The form is a page that is done (left, or saved in adding mode): back to the page under it.
    void backRequested();
    // First-run mode: the screen is replaced by the dashboard.
    void dashboardRequested();
    // Signed out: back to the auth gate.
    void authGateRequested();
    // The view opens its file dialog in `folder` for one file that `nameFilter` (such as
    // "Playlist (*.m3u *.txt)") lets through, and answers with answerFilePick().
    void filePickRequested(const QString &nameFilter, const QUrl &folder);

private:
    class ViewFilePicker;

    QCoro::Task<void> finishWith(QCborMap entry);
    void stopPolling();
    void setBusy(bool busy);
    void attachContext();

    bool m_fromContext = false;
    bool m_started = false;
    bool m_editing = false; // the form holds a stored entry
    Services m_services;
    bool m_adding = false;
    bool m_openedAsPage = false;
    QString m_editId;
    int m_tab = 0;
    QString m_name;
    QString m_m3uUrl;
    QString m_server;
    QString m_username;
    QString m_password;
    int m_storedRefreshHours = 72;
    int m_refreshHours = 72;
    bool m_finishing = false;
    bool m_polling = false;
    bool m_busy = false;
    // The file dialog of the view, as the playlist import asks for it.
    std::unique_ptr<ViewFilePicker> m_filePicker;
    Guard::Source m_guards{this};
};
