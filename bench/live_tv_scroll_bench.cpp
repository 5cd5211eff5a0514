// Scrolling the Live TV tab through all its rows over a published catalogue of 200,000 live
// channels in 2,000 categories, in a real window (run it under Xvfb), one pass timed frame by
// frame (scroll_frames.h).
#include "live_catalogue.h"
#include "screens/live/live_tv_model.h"
#include "scroll_frames.h"
#include "widgets/application_look.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    LiveCatalogue::publish(notifier, false);
    LiveTvModel::Dependencies deps;
    deps.channels = &notifier;
    LiveTvModel model(deps);

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *tab = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nLiveTvScreen {}\n",
                                            {{u"live"_s, QVariant::fromValue(&model)}, {u"tvMode"_s, false}},
                                            qEnvironmentVariableIsSet("LIVE_TV_NO_INCUBATION"));
    if (!tab)
        return 1;

    QQuickItem *list = tab->findChild<QQuickItem *>(u"live_tv_rows"_s);
    return ScrollFrames::run(app, window, list, "live tab scroll", model.rowCount());
}
