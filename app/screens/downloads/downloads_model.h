#pragma once

#include "playback/downloads/download_item.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

class Box;
class DownloadService;
class M3UChannel;
class Navigation;
class Scheduler;

// The downloads tab: every record of the download service, episodes behind one row per
// series, with what each row can do. Rows are plain maps (see `rows`); the tab follows the
// service's list live.
class DownloadsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Each row: kind ("series" or "item"), key (series name or record id), title, status
    // (the record's), line (the status text: "%45", "Paused", "REC"...), sizeText,
    // progress (0..1), logo, watched (whole percent of a completed item, -1 none),
    // startedMs (a recording's start), canPause, canResume, canStop, canDelete, accent
    // ("green", "red", "muted").
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString selectedSeries READ selectedSeries NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    struct Dependencies {
        DownloadService *service = nullptr;
        Scheduler *scheduler = nullptr; // the clock of a recording's running time
        Navigation *navigation = nullptr;
        // Opens the player over `channels` at `index`.
        std::function<void(const QList<M3UChannel> &channels, int index)> play;
        // Position and duration in ms the player stored for a record id; 0 when absent.
        std::function<std::pair<qint64, qint64>(const QString &id)> watched;
    };

    explicit DownloadsModel(QObject *parent = nullptr); // from the engine's context
    DownloadsModel(Dependencies dependencies, QObject *parent = nullptr);
    ~DownloadsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QVariantList rows() const { return m_rows; }
    QString selectedSeries() const { return m_selectedSeries; }
    bool empty() const { return m_rows.isEmpty() && m_selectedSeries.isEmpty(); }

    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void back();
    Q_INVOKABLE void pause(int index);
    Q_INVOKABLE void resume(int index);
    Q_INVOKABLE void stop(int index);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void openScheduledRecordings();
    // The running time of a recording started at `startedMs`, by the model's clock.
    Q_INVOKABLE QString runningTime(qint64 startedMs) const;
    // Rebuilds the rows (a watch position changed); the service's changes do it themselves.
    Q_INVOKABLE void refresh();

signals:
    void rowsChanged();
    void toastInfo(const QString &title, const QString &message);

private:
    void rebuild();
    std::optional<DownloadItem> itemAt(int index) const;
    void connectService();

    Dependencies m_deps;
    QVariantList m_rows;
    QString m_selectedSeries;
    bool m_fromContext = false;
    std::shared_ptr<void> m_keepAlive; // boxes the context hands the watch lookup
};
