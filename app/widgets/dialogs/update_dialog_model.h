#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

struct AppUpdateInfo;

// The view-model of `UpdateDialog`: the release's title and notes, the running and the new
// version, whether the release locks the application (a forced update this platform can
// follow) and the update button's action. A forced dialog cannot be closed: neither the
// "later" button (absent) nor back navigation nor the update button closes it.
class UpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion WRITE setCurrentVersion NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion WRITE setLatestVersion NOTIFY changed)
    Q_PROPERTY(QString releaseNotes READ releaseNotes WRITE setReleaseNotes NOTIFY changed)
    Q_PROPERTY(bool forced READ forced WRITE setForced NOTIFY changed)
    Q_PROPERTY(bool hasNotes READ hasNotes NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    explicit UpdateDialogModel(QObject *parent = nullptr);

    // Fills the dialog from a release row and opens it.
    void show(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> onUpdate);

    QString title() const { return m_title; }
    void setTitle(const QString &value);
    QString currentVersion() const { return m_currentVersion; }
    void setCurrentVersion(const QString &value);
    QString latestVersion() const { return m_latestVersion; }
    void setLatestVersion(const QString &value);
    QString releaseNotes() const { return m_releaseNotes; }
    void setReleaseNotes(const QString &value);
    bool forced() const { return m_forced; }
    void setForced(bool value);
    bool hasNotes() const { return !m_releaseNotes.trimmed().isEmpty(); }
    bool isOpen() const { return m_open; }

    // The update button: closes the dialog unless forced, then runs the action.
    Q_INVOKABLE void update();
    // The "later" button, back navigation or a tap outside: closes unless forced. True when
    // the dialog closed.
    Q_INVOKABLE bool dismiss();

signals:
    void changed();
    void openChanged();

private:
    void setOpen(bool open);

    QString m_title;
    QString m_currentVersion;
    QString m_latestVersion;
    QString m_releaseNotes;
    bool m_forced = false;
    bool m_open = true;
    std::function<void()> m_onUpdate;
};
