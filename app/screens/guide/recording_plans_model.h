#pragma once

#include "guide/recording_plan.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

class DownloadService;

// The scheduled recordings: the download service's plans in its order (by start), each with
// its start in local time and the label of its stored status. Follows the service's list.
// Roles: name, subtitle (start, a line break, the status label), status.
class RecordingPlansModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, SubtitleRole, StatusRole };

    explicit RecordingPlansModel(QObject *parent = nullptr); // from the engine's context
    RecordingPlansModel(DownloadService *service, QTimeZone zone, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    int count() const { return rowCount(); }
    // The label a stored status shows.
    static QString statusLabel(const QString &status);

    // Removes plan `index` at once (a running recording of it stops).
    Q_INVOKABLE void cancel(int index);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void attach(DownloadService *service);
    void reload();

    bool m_fromContext = false;
    QPointer<DownloadService> m_service;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QList<RecordingPlan> m_plans;
};
