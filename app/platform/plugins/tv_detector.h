#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// The TV-mode flag: true chooses the remote-control layouts everywhere. It starts false
// (desktop layouts), takes the platform's answer on the "tivalo/tv_detection" channel at
// start-up (a desktop started with --tv or TIVALO_TV_MODE=1), and is then set once, before
// the root view is built, from the device-local setting `tv_mode_override`; it never changes
// afterwards, so readers read it directly and never subscribe.
class TvDetector {
public:
    static constexpr auto kChannel = "tivalo/tv_detection";

    // `detected`: what this device was found to be (a desktop is no TV unless started as one).
    explicit TvDetector(bool detected = false) : m_isTv(detected) {}

    bool isTv() const { return m_isTv; }
    // Start-up hook awaited beside the box store's initialisation: asks the platform whether
    // this device is a TV. A platform without the channel, or one that cannot answer, leaves
    // the flag as it is (a desktop).
    QCoro::Task<void> init(const PluginRegistry &plugins);
    // Applies the stored override ("tv", "phone", "auto"; none when the key is absent).
    // `shortestSide` is the first view's shortest side in logical pixels, none when it could
    // not be measured; "tv" is refused on a screen smaller than 600. Values compare exactly.
    void applyOverride(const std::optional<QString> &override, std::optional<double> shortestSide);

private:
    bool m_isTv;
};
