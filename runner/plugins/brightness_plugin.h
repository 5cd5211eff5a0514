#pragma once

#include "platform/plugins/plugin_registry.h"

// Screen brightness behind the "tivalo/brightness" channel. A desktop's display brightness
// belongs to the desktop (and to the monitor's own buttons), not to one program: every
// method answers "unsupported", and the player keeps to its own picture settings.
class BrightnessPlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
