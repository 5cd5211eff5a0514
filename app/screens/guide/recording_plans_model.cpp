/*
 * Turns the download service's recording plans into a flat list model for QML. The service arrives
 * either through the constructor or, for an instance made by the engine, asynchronously after
 * componentComplete; both paths end in attach, which subscribes to plansChanged and loads. Rows
 * come from m_plans, which reload refills, so the model shows the service's list as of the last
 * reload.
 */
#include "screens/guide/recording_plans_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "playback/downloads/download_service.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

RecordingPlansModel::RecordingPlansModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

RecordingPlansModel::RecordingPlansModel(DownloadService *service, QTimeZone zone, QObject *parent)
    : QAbstractListModel(parent), m_zone(std::move(zone))
{
    attach(service);
}

void RecordingPlansModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    QPointer<RecordingPlansModel> self(this);
    // The pointers travel as parameters, not captures: parameters live in the coroutine's frame,
    // while the closure is gone once this statement ends. The model may also be destroyed during
    // the wait, hence the QPointer.
    startDetached(
        [](QPointer<RecordingPlansModel> self, CoreContext *core) -> QCoro::Task<void> {
            DownloadService *service = co_await core->downloads();
            if (self && service)
                self->attach(service);
        }(self, &context->core()),
        u"[RecordingPlans] "_s);
}

void RecordingPlansModel::attach(DownloadService *service)
{
    m_service = service;
    // UniqueConnection keeps a second attach of the same service from reloading twice per signal.
    if (service)
        connect(service, &DownloadService::plansChanged, this, &RecordingPlansModel::reload, Qt::UniqueConnection);
    reload();
}

void RecordingPlansModel::reload()
{
    beginResetModel();
    m_plans = m_service ? m_service->plans() : QList<RecordingPlan>();
    endResetModel();
    emit countChanged();
}

QString RecordingPlansModel::statusLabel(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == u"scheduled"_s)
        return t.recordingScheduled();
    if (status == u"missed"_s)
        return t.recordingMissed();
    if (status == u"completed"_s)
        return t.recordingFinished();
    if (status == u"recording"_s)
        return u"● REC"_s;
    // A status not matched above, an unknown one included, reads as interrupted.
    return t.recordingInterrupted();
}

void RecordingPlansModel::cancel(int index)
{
    if (!m_service || index < 0 || index >= m_plans.size())
        return;
    // The row stays until plansChanged brings a reload; m_plans is not touched here.
    startDetached(m_service->cancelPlan(m_plans[index].id), u"[RecordingPlans] "_s);
}

int RecordingPlansModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_plans.size());
}

QVariant RecordingPlansModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecordingPlan &plan = m_plans[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return plan.name;
    case SubtitleRole:
        return QString(RecordingPlan::localText(plan.start, m_zone) + u'\n' + statusLabel(plan.status));
    case StatusRole:
        return plan.status;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordingPlansModel::roleNames() const
{
    return {{NameRole, "name"}, {SubtitleRole, "subtitle"}, {StatusRole, "status"}};
}
