#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The TV-mode flag: true chooses the remote-control layouts everywhere. It starts false
// (desktop layouts) and is set once during start-up, before the root view is built, from
// the device-local setting `tv_mode_override`; it never changes afterwards, so readers read
// it directly and never subscribe.
class TvDetector {
public:
    // `detected`: what this device was found to be (the desktop is no TV).
    explicit TvDetector(bool detected = false) : m_isTv(detected) {}

    bool isTv() const { return m_isTv; }
    // Start-up hook awaited beside the box store's initialisation; nothing to detect here.
    QCoro::Task<void> init();
    // Applies the stored override ("tv", "phone", "auto"; none when the key is absent).
    // `shortestSide` is the first view's shortest side in logical pixels, none when it could
    // not be measured; "tv" is refused on a screen smaller than 600. Values compare exactly.
    void applyOverride(const std::optional<QString> &override, std::optional<double> shortestSide);

private:
    bool m_isTv;
};
