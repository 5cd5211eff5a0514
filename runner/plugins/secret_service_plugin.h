#pragma once

#include "platform/plugins/plugin_registry.h"

// The desktop's Secret Service through QtKeychain, as a channel handler: "read" answers the
// entry's text or null, "write" and "delete" answer nothing. A store that does not answer (no
// Secret Service on a bare window manager or a headless machine) or refuses raises
// PlatformException, so a caller never mistakes "unavailable" for "no entry".
class SecretServicePlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
