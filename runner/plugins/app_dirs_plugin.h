#pragma once

#include "platform/plugins/plugin_registry.h"

// Answers "documents", "support" and "temporary" with this user's folders.
class AppDirsPlugin : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
};
