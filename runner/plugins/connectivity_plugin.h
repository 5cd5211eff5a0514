#pragma once

#include "platform/plugins/plugin_registry.h"

// The network state behind the "tivalo/connectivity" channel, from the system's network
// manager. Without a network-information backend it reports "other": the app cannot tell,
// so it goes on to try the network itself.
class ConnectivityPlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
