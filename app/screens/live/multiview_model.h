#pragma once

#include "catalogue/channel.h"
#include "playback/live_player_adapter.h"
#include "ui/catalog_ref.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>
#include <QtQml/qqmlregistration.h>

class AppLifecycle;
class Box;
class ScreenWakeLock;
enum class LifecycleState;

// The channel picker of the multiview wall: the given live channels filtered by a lower-cased
// name text, with a tick per channel. Up to 4 channels are picked, in picking order, each
// under its stream URL (channels sharing a URL are one pick: the one ticked last is kept).
// Play is offered for exactly 2 or 4 picks. Roles: name, checked, enabled.
class MultiviewSelectionModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(CatalogRef channels READ channels WRITE setChannels NOTIFY channelsChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int picked READ picked NOTIFY selectionChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY selectionChanged)

public:
    static constexpr int kMaxTiles = 4;

    enum Role { NameRole = Qt::UserRole + 1, CheckedRole, EnabledRole };

    struct Dependencies {
        // Opens the wall on the picked channels in picking order.
        std::function<void(std::vector<M3UChannel> channels)> openWall;
    };

    explicit MultiviewSelectionModel(QObject *parent = nullptr); // from the engine's context
    MultiviewSelectionModel(Dependencies dependencies, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    CatalogRef channels() const { return m_channels; }
    void setChannels(const CatalogRef &channels);
    QString filter() const { return m_filter; }
    // Stores the lower-cased text and rebuilds the list at once.
    void setFilter(const QString &text);
    int picked() const { return int(m_selection.size()); }
    bool canPlay() const { return picked() == 2 || picked() == kMaxTiles; }
    // The picked channels in picking order.
    std::vector<M3UChannel> selection() const;

    // Ticks or unticks the shown row; a disabled row does nothing.
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void play();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void channelsChanged();
    void filterChanged();
    void selectionChanged();

private:
    void rebuild();
    qsizetype pickOf(const QString &url) const;

    Dependencies m_deps;
    bool m_fromContext = false;
    CatalogRef m_channels;
    QString m_filter;
    std::vector<const M3UChannel *> m_shown;
    std::vector<std::pair<QString, M3UChannel>> m_selection; // URL → channel, in picking order
};

// The multiview wall: one muted `LivePlayerAdapter` per picked channel, opened one after the
// other, with the sound on exactly one tile. A tile whose player fails to open or reports an
// error shows the playback error from then on and cannot take the sound. While the wall is
// shown the screen stays awake; in the background the ready tiles pause, and play again on
// return. Roles: name, player (the tile's player for its video surface), ready, failed, audio.
class MultiviewModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(CatalogRef channels READ channels WRITE setChannels NOTIFY tilesChanged)
    Q_PROPERTY(int audioTile READ audioTile NOTIFY tilesChanged)
    Q_PROPERTY(bool active READ active NOTIFY tilesChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PlayerRole, ReadyRole, FailedRole, AudioRole };

    struct Dependencies {
        LivePlayerAdapter::PlayerFactory playerFactory;
        Box *settings = nullptr;           // box `settings`, for `user_agent`
        ScreenWakeLock *wakeLock = nullptr; // may be null
        AppLifecycle *lifecycle = nullptr;  // may be null
    };

    struct Grid {
        int columns = 1;
        int rows = 0;
        double aspect = 1; // width / height of one tile
    };
    // Two columns when the space is at least as wide as high, else one; rows fill the height.
    static Grid gridFor(int tiles, double width, double height);

    explicit MultiviewModel(QObject *parent = nullptr); // from the engine's context
    MultiviewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~MultiviewModel() override;

    void classBegin() override {}
    void componentComplete() override;

    CatalogRef channels() const { return m_channelsRef; }
    void setChannels(const CatalogRef &channels);
    // Sets the channels directly (tests and callers holding a list).
    void setChannelList(std::vector<M3UChannel> channels);

    // Starts the wall: follows the life cycle, keeps the screen awake and opens the tiles.
    void start();
    // Ends the wall: stops following the life cycle, releases every player, lets the screen
    // sleep. Tiles still opening are released when their open returns; no more are opened.
    void stop();

    // The user agent the streams are requested with: `user_agent` of box `settings`, else
    // "Tivalo".
    QString userAgent() const;

    int audioTile() const { return m_audioTile; }
    bool active() const { return m_active; }
    bool isReady(int tile) const { return m_ready.contains(tile); }
    bool isFailed(int tile) const { return m_failed.contains(tile); }
    bool isSwitching() const { return m_switching; }
    LivePlayerAdapter *adapter(int tile) const;
    // Every tile was tried (or the wall was left); `openDone` announces it.
    bool openFinished() const { return m_openFinished; }

    Q_INVOKABLE void selectAudio(int tile);
    Q_INVOKABLE QVariantMap grid(double width, double height) const;
    void lifecycleChanged(LifecycleState state);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void tilesChanged();
    void openDone();

private:
    QCoro::Task<void> openTiles();
    QCoro::Task<void> moveAudio(int tile);
    // `reason` (the player's error, or the failed step) goes to the log beside the tile.
    void markFailed(int tile, const QString &reason);
    void repaint(int tile);

    Dependencies m_deps;
    bool m_fromContext = false;
    CatalogRef m_channelsRef;
    std::vector<M3UChannel> m_channels;
    std::vector<std::shared_ptr<LivePlayerAdapter>> m_players;
    QSet<int> m_failed;
    QSet<int> m_ready;
    int m_audioTile = 0;
    bool m_active = true;
    bool m_switching = false;
    bool m_shown = false;
    bool m_started = false;
    bool m_openFinished = false;
    bool m_startWithChannels = false;
    QMetaObject::Connection m_lifecycleConnection;
    // Outlives the model, so a coroutine resumed after the wall is gone can tell.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
