/*
 * Holds what the update dialog shows and whether it is open. The content arrives in one go through
 * show or piece by piece through the setters, which emit only on a real change. Closing goes
 * through update or dismiss, and both respect the forced flag.
 */
#include "widgets/dialogs/update_dialog_model.h"

#include "system/update_service.h"

UpdateDialogModel::UpdateDialogModel(QObject *parent) : QObject(parent) {}

void UpdateDialogModel::show(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> onUpdate)
{
    m_title = info.title;
    m_currentVersion = currentVersion;
    m_latestVersion = info.latestVersion;
    m_releaseNotes = info.releaseNotes;
    m_forced = info.locksApp();
    m_onUpdate = std::move(onUpdate);
    // Emitted once after all fields are set, so bindings never read a mix of two releases.
    emit changed();
    setOpen(true);
}

void UpdateDialogModel::setTitle(const QString &value)
{
    if (m_title != value) {
        m_title = value;
        emit changed();
    }
}

void UpdateDialogModel::setCurrentVersion(const QString &value)
{
    if (m_currentVersion != value) {
        m_currentVersion = value;
        emit changed();
    }
}

void UpdateDialogModel::setLatestVersion(const QString &value)
{
    if (m_latestVersion != value) {
        m_latestVersion = value;
        emit changed();
    }
}

void UpdateDialogModel::setReleaseNotes(const QString &value)
{
    if (m_releaseNotes != value) {
        m_releaseNotes = value;
        emit changed();
    }
}

void UpdateDialogModel::setForced(bool value)
{
    if (m_forced != value) {
        m_forced = value;
        emit changed();
    }
}

void UpdateDialogModel::setOpen(bool open)
{
    if (m_open != open) {
        m_open = open;
        emit openChanged();
    }
}

void UpdateDialogModel::update()
{
    // Closing comes before the action. A forced dialog stays open, so each press runs the action
    // again.
    if (!m_forced)
        setOpen(false);
    if (m_onUpdate)
        m_onUpdate();
}

bool UpdateDialogModel::dismiss()
{
    if (m_forced)
        return false;
    setOpen(false);
    // Also true when the dialog was already closed.
    return true;
}
