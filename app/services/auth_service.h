#pragma once

#include <qcoro/qcorotask.h>

// Signing out. Of the sign-out sequence only the steps whose services exist run yet:
// the device registration, downloads, restore credential and account data have no
// service to clear them until the account subsystem arrives. The sign-out produces a
// `signedOut` auth event.
class AuthService {
public:
    // Signs out of the hosted backend (a failure is logged) and deletes the settings key
    // `guest_mode`. `removeDeviceRegistration` is false when the device row is already gone.
    static QCoro::Task<void> signOut(bool removeDeviceRegistration = true);
};
