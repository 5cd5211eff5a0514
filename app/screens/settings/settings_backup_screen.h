#pragma once

#include <QObject>
#include <QPromise>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AdvancedSettingsModel;
class BackupService;

// The settings screens' side of a backup or restore: the backup service asks, this object
// asks the view (the password and preview dialogs, a file picker, a save-file dialog in
// place of a share sheet) and hands the answers back. Each question waits for exactly one
// answer; the object going away answers every open question with a cancel, so a flow never
// waits on a screen that is gone. `advanced` gets the back-up and restore flows to run.
class SettingsBackupScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AdvancedSettingsModel *advanced READ advanced WRITE setAdvanced NOTIFY advancedChanged)
    // Where the file dialogs open: the user's documents folder, or the home folder when there
    // is none (never the program's working folder, which a desktop launch leaves anywhere).
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    explicit SettingsBackupScreen(QObject *parent = nullptr);
    ~SettingsBackupScreen() override;

    void classBegin() override {}
    void componentComplete() override;

    AdvancedSettingsModel *advanced() const { return m_advanced; }
    static QUrl startFolder();
    void setAdvanced(AdvancedSettingsModel *advanced);
    // The service the flows run on (tests; the context's otherwise).
    void setService(BackupService *service);

    // The view's answers.
    Q_INVOKABLE void answerPassword(const QString &password);
    Q_INVOKABLE void cancelPassword();
    Q_INVOKABLE void answerPreview(bool restore);
    // A picked file (a local file URL or path); an empty one is no file.
    Q_INVOKABLE void answerFile(const QUrl &file);
    // Where the backup goes (empty: nowhere); the file is copied there, replacing any.
    Q_INVOKABLE void answerSaveTarget(const QUrl &target);

    QCoro::Task<std::optional<QString>> askPassword(bool confirm);
    QCoro::Task<bool> confirmRestore(qint64 playlists, qint64 profiles, qint64 localFiles);
    QCoro::Task<std::optional<QString>> pickBackupFile();
    QCoro::Task<void> share(QString path, QString subject);

    QCoro::Task<void> runBackUp();
    QCoro::Task<std::optional<bool>> runRestore();

signals:
    void advancedChanged();
    void passwordRequested(bool confirm);
    void previewRequested(int playlists, int profiles, int localFiles);
    void filePickRequested();
    void saveTargetRequested(const QString &suggestedName);
    void toastRequested(const QString &kind, const QString &title, const QString &message);

private:
    class Screen;
    // One open question: finished once, with its answer or the cancel it started with.
    template <typename T> struct Answer {
        QPromise<void> done;
        T value{};
    };
    template <typename T> static std::shared_ptr<Answer<T>> ask(std::shared_ptr<Answer<T>> &slot, T cancelValue);
    template <typename T> static void answer(std::shared_ptr<Answer<T>> &slot, T value);
    void offerFlows();

    AdvancedSettingsModel *m_advanced = nullptr;
    BackupService *m_service = nullptr;
    std::shared_ptr<Screen> m_screen;
    std::shared_ptr<Answer<std::optional<QString>>> m_password;
    std::shared_ptr<Answer<bool>> m_preview;
    std::shared_ptr<Answer<std::optional<QString>>> m_file;
    std::shared_ptr<Answer<std::optional<QString>>> m_saveTarget;
};
