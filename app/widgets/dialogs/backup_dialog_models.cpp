/*
 * Holds the logic of two dialogs: one checks a typed password and emits it or keeps an error text,
 * the other composes a message from three counts. Neither touches a backup itself; the outcome
 * leaves through signals.
 */
#include "widgets/dialogs/backup_dialog_models.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "system/backup_codec.h"

using namespace Qt::StringLiterals;

BackupPasswordModel::BackupPasswordModel(QObject *parent) : QObject(parent) {}

void BackupPasswordModel::setConfirm(bool confirm)
{
    if (m_confirm != confirm) {
        m_confirm = confirm;
        emit confirmChanged();
    }
}

QString BackupPasswordModel::helpText() const
{
    return m_confirm ? l10n().secureBackupPasswordHelp() : l10n().secureBackupEnterPassword();
}

bool BackupPasswordModel::submit(const QString &password, const QString &confirmation)
{
    // Length and equality are checked only when a password is being confirmed, and both failures
    // share one error text. An entered password for an existing backup passes at any length above
    // zero.
    if (m_confirm && (password.size() < BackupCodec::kMinPasswordLength || password != confirmation)) {
        const QString error = l10n().secureBackupPasswordInvalid();
        // A repeated refusal with the same text does not signal again.
        if (m_errorText != error) {
            m_errorText = error;
            emit errorTextChanged();
        }
        return false;
    }
    if (password.isEmpty())
        return false;
    // Directly connected handlers run here, before the caller receives true.
    emit accepted(password);
    return true;
}

void BackupPasswordModel::cancel() { emit cancelled(); }

void BackupPasswordModel::clearError()
{
    if (!m_errorText.isEmpty()) {
        m_errorText.clear();
        emit errorTextChanged();
    }
}

BackupPreviewModel::BackupPreviewModel(QObject *parent) : QObject(parent) {}

void BackupPreviewModel::setPlaylists(int value)
{
    if (m_playlists != value) {
        m_playlists = value;
        emit changed();
    }
}

void BackupPreviewModel::setProfiles(int value)
{
    if (m_profiles != value) {
        m_profiles = value;
        emit changed();
    }
}

void BackupPreviewModel::setLocalFiles(int value)
{
    if (m_localFiles != value) {
        m_localFiles = value;
        emit changed();
    }
}

QString BackupPreviewModel::message() const
{
    // The text depends on all three counts, which is why their setters share one change signal.
    return l10n().secureBackupContents(m_playlists, m_profiles, m_localFiles) + u"\n\n"_s
        + l10n().secureBackupReplaceWarning();
}
