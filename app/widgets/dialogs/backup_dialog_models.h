#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The view-model of `BackupPasswordDialog`. Exporting asks for the password twice
// (`confirm`) and takes it only with at least 12 characters and both fields equal; importing
// asks once. An empty field does nothing.
class BackupPasswordModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QString helpText READ helpText NOTIFY confirmChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit BackupPasswordModel(QObject *parent = nullptr);

    bool confirm() const { return m_confirm; }
    void setConfirm(bool confirm);
    QString helpText() const;
    QString errorText() const { return m_errorText; }

    // The save button: emits `accepted` with the password, or shows why it is refused.
    // True when the dialog closes.
    Q_INVOKABLE bool submit(const QString &password, const QString &confirmation);
    Q_INVOKABLE void cancel();
    // A new question: the refusal of an earlier answer goes.
    Q_INVOKABLE void clearError();

signals:
    void confirmChanged();
    void errorTextChanged();
    void accepted(const QString &password);
    void cancelled();

private:
    bool m_confirm = false;
    QString m_errorText;
};

// The view-model of `BackupPreviewDialog`: what a backup holds, and the choice to restore.
class BackupPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int playlists READ playlists WRITE setPlaylists NOTIFY changed)
    Q_PROPERTY(int profiles READ profiles WRITE setProfiles NOTIFY changed)
    Q_PROPERTY(int localFiles READ localFiles WRITE setLocalFiles NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit BackupPreviewModel(QObject *parent = nullptr);

    int playlists() const { return m_playlists; }
    void setPlaylists(int value);
    int profiles() const { return m_profiles; }
    void setProfiles(int value);
    int localFiles() const { return m_localFiles; }
    void setLocalFiles(int value);
    // The three counts, a blank line and the warning that the data will be replaced.
    QString message() const;

    Q_INVOKABLE void answer(bool restore) { emit answered(restore); }

signals:
    void changed();
    void answered(bool restore);

private:
    int m_playlists = 0;
    int m_profiles = 0;
    int m_localFiles = 0;
};
