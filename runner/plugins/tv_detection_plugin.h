#pragma once

#include "platform/plugins/plugin_registry.h"

// The platform's TV detection behind the "tivalo/tv_detection" channel: a desktop has no
// way to tell that it drives a television, so it is one when the user started the program
// as one (tvModeRequested). The application's TV detector takes the answer as what was
// detected; the user's stored override still decides over it.
class TvDetectionPlugin : public MethodChannelHandler {
public:
    explicit TvDetectionPlugin(bool isTv) : m_isTv(isTv) {}
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

private:
    bool m_isTv;
};
