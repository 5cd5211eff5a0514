#pragma once

#include "platform/plugins/plugin_registry.h"

// Opens web addresses in the desktop's browser behind the "tivalo/url_launcher" channel.
// Method "launch" with `url`: answers true when the desktop took the address. Anything but
// an http or https address is refused with "invalid_url", whatever the caller checked.
class UrlLauncherPlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
