/*
 * Lets the backup service put its questions to a QML view and wait for the answers. Each question
 * is a coroutine that fills a slot, emits a request signal and waits on a future; the view's
 * matching answer or cancel method sets the value and finishes that future. The service is given a
 * Screen adapter instead of the view itself. The backup and restore flows are handed to the
 * advanced settings model once both it and the service are set, in either order.
 */
#include "screens/settings/settings_backup_screen.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "screens/settings/advanced_settings_model.h"
#include "system/backup_service.h"
#include "system/core_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QStandardPaths>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

// The BackupScreen the service talks to; it outlives the view only as a shell that answers
// every question with a cancel.
class SettingsBackupScreen::Screen : public BackupScreen {
public:
    explicit Screen(SettingsBackupScreen *owner) : m_owner(owner) {}

    bool isShown() const override { return !m_owner.isNull(); }
    void showToast(NoticeKind kind, const QString &title, const QString &message) override
    {
        if (!m_owner)
            return;
        const QString name = kind == NoticeKind::success ? u"success"_s : kind == NoticeKind::error ? u"error"_s : u"info"_s;
        emit m_owner->toastRequested(name, title, message);
    }
    QCoro::Task<std::optional<QString>> askPassword(bool confirm) override
    {
        if (!m_owner)
            co_return std::nullopt;
        co_return co_await m_owner->askPassword(confirm);
    }
    QCoro::Task<bool> confirmRestore(BackupPreview preview) override
    {
        if (!m_owner)
            co_return false;
        co_return co_await m_owner->confirmRestore(preview.playlists, preview.profiles, preview.localFiles);
    }
    QCoro::Task<std::optional<QString>> pickBackupFile() override
    {
        if (!m_owner)
            co_return std::nullopt;
        co_return co_await m_owner->pickBackupFile();
    }
    QCoro::Task<void> share(QString path, QString subject) override
    {
        if (!m_owner)
            co_return;
        co_await m_owner->share(std::move(path), std::move(subject));
    }

private:
    QPointer<SettingsBackupScreen> m_owner;
};

// Cancels the question in the slot, then puts a fresh pending answer there, already holding the
// cancel value. The caller keeps its own reference, since the slot is emptied or refilled while it
// waits.
template <typename T>
std::shared_ptr<SettingsBackupScreen::Answer<T>> SettingsBackupScreen::ask(std::shared_ptr<Answer<T>> &slot,
                                                                           T cancelValue)
{
    // A question still open is cancelled by the next one of its kind.
    answer(slot, T(cancelValue));
    auto pending = std::make_shared<Answer<T>>();
    pending->value = std::move(cancelValue);
    pending->done.start();
    slot = pending;
    return pending;
}

template <typename T> void SettingsBackupScreen::answer(std::shared_ptr<Answer<T>> &slot, T value)
{
    if (!slot)
        return;
    // The slot is emptied first, so a second answer to the same question finds nothing, and a
    // question opened by the resumed code is not overwritten. The value goes in before finish
    // because the waiting coroutine reads it once the future is done.
    const std::shared_ptr<Answer<T>> pending = std::exchange(slot, nullptr);
    pending->value = std::move(value);
    pending->done.finish();
}

SettingsBackupScreen::SettingsBackupScreen(QObject *parent) : QObject(parent) {}

QUrl SettingsBackupScreen::startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt may name a Documents folder that does not exist; the home folder serves then.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QUrl::fromLocalFile(documents);
    return QUrl::fromLocalFile(QDir::homePath());
}

// Each open question gets its cancel value. The waiting coroutines hold their pending answers
// themselves, so dropping the slots alone would leave them suspended for good.
SettingsBackupScreen::~SettingsBackupScreen()
{
    answer(m_password, std::optional<QString>());
    answer(m_preview, false);
    answer(m_file, std::optional<QString>());
    answer(m_saveTarget, std::optional<QString>());
}

void SettingsBackupScreen::componentComplete()
{
    if (m_service)
        return;
    if (AppContext *context = AppContext::of(this))
        setService(&context->core().backup());
}

void SettingsBackupScreen::setService(BackupService *service)
{
    m_service = service;
    offerFlows();
}

void SettingsBackupScreen::setAdvanced(AdvancedSettingsModel *advanced)
{
    if (m_advanced == advanced)
        return;
    m_advanced = advanced;
    offerFlows();
    emit advancedChanged();
}

void SettingsBackupScreen::offerFlows()
{
    if (!m_advanced || !m_service)
        return;
    // The advanced model may outlive this screen, so the flows hold a guarded pointer. It is read
    // only before the co_await: a lambda's captures live in the closure, not in the coroutine
    // frame, and the closure may be gone on resumption.
    QPointer<SettingsBackupScreen> self(this);
    m_advanced->setBackupFlows(
        [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->runBackUp();
        },
        [self]() -> QCoro::Task<std::optional<bool>> {
            if (!self)
                co_return std::nullopt;
            co_return co_await self->runRestore();
        });
}

QCoro::Task<void> SettingsBackupScreen::runBackUp()
{
    if (!m_service)
        co_return;
    if (!m_screen)
        m_screen = std::make_shared<Screen>(this);
    // The local reference keeps the adapter alive if this screen is destroyed during the export;
    // nothing after the wait may use this.
    const std::shared_ptr<Screen> screen = m_screen;
    BackupService *service = m_service;
    co_await service->exportBackup(screen);
}

QCoro::Task<std::optional<bool>> SettingsBackupScreen::runRestore()
{
    if (!m_service)
        co_return std::nullopt;
    if (!m_screen)
        m_screen = std::make_shared<Screen>(this);
    const std::shared_ptr<Screen> screen = m_screen;
    BackupService *service = m_service;
    co_return co_await service->importBackup(screen);
}

QCoro::Task<std::optional<QString>> SettingsBackupScreen::askPassword(bool confirm)
{
    const auto pending = ask(m_password, std::optional<QString>());
    // The slot is filled before the signal, so a handler may answer at once, inside the emit; the
    // future is then already finished and the wait ends immediately.
    emit passwordRequested(confirm);
    QFuture<void> done = pending->done.future();
    co_await done;
    // Read from the local reference, because the slot is already empty or holds the next question.
    // No value means cancelled, while an empty string is a password that was answered.
    co_return pending->value;
}

QCoro::Task<bool> SettingsBackupScreen::confirmRestore(qint64 playlists, qint64 profiles, qint64 localFiles)
{
    const auto pending = ask(m_preview, false);
    emit previewRequested(int(playlists), int(profiles), int(localFiles));
    QFuture<void> done = pending->done.future();
    co_await done;
    co_return pending->value;
}

QCoro::Task<std::optional<QString>> SettingsBackupScreen::pickBackupFile()
{
    const auto pending = ask(m_file, std::optional<QString>());
    emit filePickRequested();
    QFuture<void> done = pending->done.future();
    co_await done;
    co_return pending->value;
}

QCoro::Task<void> SettingsBackupScreen::share(QString path, QString subject)
{
    Q_UNUSED(subject);
    // The desktop has no share sheet: the user chooses where the file is saved.
    const auto pending = ask(m_saveTarget, std::optional<QString>());
    emit saveTargetRequested(QFileInfo(path).fileName());
    QFuture<void> done = pending->done.future();
    co_await done;
    const std::optional<QString> target = pending->value;
    // Saving onto the source path must end here: the removal below would delete the very file that
    // is to be copied.
    if (!target || target->isEmpty() || *target == path)
        co_return;
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFile::exists(*target))
        QFile::remove(*target);
    if (!QFile::copy(path, *target)) {
        logLine(u"Backup: dosya kaydedilemedi: "_s + *target);
        emit toastRequested(u"error"_s, l10n().error(), l10n().secureBackupFailed());
    }
}

void SettingsBackupScreen::answerPassword(const QString &password) { answer(m_password, std::optional<QString>(password)); }

void SettingsBackupScreen::cancelPassword() { answer(m_password, std::optional<QString>()); }

void SettingsBackupScreen::answerPreview(bool restore) { answer(m_preview, restore); }

namespace {
std::optional<QString> backupFilePathOf(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

void SettingsBackupScreen::answerFile(const QUrl &file) { answer(m_file, backupFilePathOf(file)); }

void SettingsBackupScreen::answerSaveTarget(const QUrl &target) { answer(m_saveTarget, backupFilePathOf(target)); }
