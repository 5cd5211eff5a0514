#pragma once

#include "platform/plugins/plugin_registry.h"

// The displays behind the "tivalo/screen_info" channel: the primary display's size and the
// area task bars leave free, in logical pixels of the virtual desktop.
class ScreenInfoPlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
