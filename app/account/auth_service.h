#pragma once

#include <qcoro/qcorotask.h>

class BackendClient;
class CloudSyncService;
class BoxStore;

// Signing out. Of the sign-out sequence only the steps whose services exist run yet:
// the device registration, downloads, restore credential and account data have no
// service to clear them until the account subsystem arrives. The sign-out produces a
// `signedOut` auth event.
class AuthService {
public:
    // `backend` may be null (no hosted backend): only the local part of a sign-out runs.
    AuthService(BackendClient *backend, BoxStore &boxes) : m_backend(backend), m_boxes(boxes) {}

    // Signs out of the hosted backend (a failure is logged) and deletes the settings key
    // `guest_mode`. `removeDeviceRegistration` is false when the device row is already gone.
    QCoro::Task<void> signOut(bool removeDeviceRegistration = true);
    // The cloud copy to finish before the session ends: its final push, this device's
    // registry row and the local clean-up.
    void setCloudSync(CloudSyncService *cloudSync) { m_cloudSync = cloudSync; }

private:
    BackendClient *m_backend;
    CloudSyncService *m_cloudSync = nullptr;
    BoxStore &m_boxes;
};
