#include "screens/start/launch_intro_layer.h"

#include "app_context.h"
#include "layout/tv_canvas.h"
#include "platform/log.h"
#include "system/core_context.h"
#include "system/launch_splash.h"
#include "widgets/brand/transition_overlay_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

using namespace Qt::StringLiterals;

QQuickItem *LaunchIntroLayer::show(AppContext &context, QQmlEngine &engine, QQuickWindow &window)
{
    QQmlComponent factory(&engine, QUrl(u"qrc:/qt/qml/Tivalo/widgets/brand/TivaloTransitionOverlay.qml"_s));
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    QObject *created = factory.isReady() ? factory.create() : nullptr;
    auto *intro = qobject_cast<QQuickItem *>(created);
    auto *run = intro ? intro->property("run").value<TransitionOverlayController *>() : nullptr;
    if (!run) {
        logLine(u"TivaloIntro: could not be made: "_s + factory.errorString().trimmed());
        delete created;
        context.core().launchSplash().release();
        return nullptr;
    }
    intro->setObjectName(u"launch_intro"_s);
    // Above the pages the window gets later, whatever their order among its children.
    intro->setZ(1);
    intro->setParentItem(window.contentItem());
    intro->setParent(&window);
    QQuickItem *content = window.contentItem();
    // On a TV it is drawn on the TV pages' canvas, scaled to the window as they are. The
    // detector's reading of the screen decides here: the user's own choice is read with the
    // stores, after the intro has begun.
    intro->setTransformOrigin(QQuickItem::TopLeft);
    auto fit = [intro, content, tv = context.tvMode()] {
        const TvCanvas::Geometry canvas = TvCanvas::fit(content->size(), tv);
        intro->setSize(canvas.size);
        intro->setScale(canvas.scale);
    };
    QObject::connect(content, &QQuickItem::widthChanged, intro, fit);
    QObject::connect(content, &QQuickItem::heightChanged, intro, fit);
    fit();
    context.setLaunchIntroShowing(true);
    QObject::connect(run, &TransitionOverlayController::finished, intro, [&context, intro, content] {
        auto hasPageUnder = [intro, content] {
            const auto children = content->childItems();
            return std::any_of(children.begin(), children.end(), [intro](QQuickItem *child) { return child != intro; });
        };
        auto end = [&context, intro] {
            context.setLaunchIntroShowing(false);
            intro->deleteLater();
        };
        if (hasPageUnder()) {
            end();
            return;
        }
        // Played before the stores opened (a slow disk): its backdrop stays over the window
        // until the root view stands under it, rather than an empty window between the two.
        intro->setVisible(true);
        QObject::connect(content, &QQuickItem::childrenChanged, intro, [hasPageUnder, end] {
            if (hasPageUnder())
                end();
        });
    });
    return intro;
}
