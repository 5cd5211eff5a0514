#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>

// A window manager that keeps the window's state in memory and records every call.
// A method named in `failing` raises, as a window manager that cannot do it does.
class InMemoryWindowManager : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    QStringList calls; // method names in call order
    QSet<QString> failing;

    bool ready = false;
    bool maximized = false;
    bool fullScreen = false;
    bool alwaysOnTop = false;
    bool titleBarHidden = false;
    bool onAllWorkspaces = false;
    bool visibleOnFullScreen = false;
    int focusCount = 0;
    int dragCount = 0; // drags of the content that asked to move the window
    double aspectRatio = 0;
    QSizeF minimumSize{0, 0};
    QRectF bounds{10, 10, 1280, 720};
};

// The primary display as configured; `failing` makes the call raise.
class InMemoryScreenInfo : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    QVariantMap display{{QStringLiteral("width"), 1920.0}, {QStringLiteral("height"), 1080.0},
        {QStringLiteral("visibleWidth"), 1920.0}, {QStringLiteral("visibleHeight"), 1040.0},
        {QStringLiteral("visibleX"), 0.0}, {QStringLiteral("visibleY"), 0.0}};
    bool failing = false;
};
