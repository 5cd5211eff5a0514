#include "account/auth_service.h"

#include "account/cloud_sync_service.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

using namespace Qt::StringLiterals;

QCoro::Task<void> AuthService::signOut(bool removeDeviceRegistration)
{
    if (CloudSyncService *cloud = m_cloudSync) {
        // While the session still holds: the last push and the registry row need it.
        try {
            if (removeDeviceRegistration)
                co_await cloud->unregisterCurrentDevice();
            co_await cloud->onLogout();
        } catch (const std::exception &e) {
            logLine(u"AuthService: bulut temizliği başarısız: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (BackendClient *backend = m_backend) {
        try {
            co_await backend->signOut();
        } catch (const std::exception &e) {
            logLine(u"AuthService: oturum kapatılamadı: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name)) {
        try {
            co_await settings->deleteKey(Storage::Settings::guestMode.name);
        } catch (const std::exception &e) {
            logLine(u"AuthService: guest_mode silinemedi: "_s + QString::fromUtf8(e.what()));
        }
    }
}
