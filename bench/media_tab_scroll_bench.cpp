// Scrolling the movies tab through all its sections over the 200,000-item catalogue of the
// tab benchmarks (120,000 movies in 1,500 categories), in a real window (run it under Xvfb),
// one pass timed frame by frame (scroll_frames.h). The tab's model is built here over the
// published catalogue, as the dashboard builds it over the program's.
#include "catalogue/notifier/title_index.h"
#include "media_catalogue.h"
#include "scroll_frames.h"
#include "support/sync_wait.h"
#include "widgets/application_look.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// The bench has no picture provider: every card's picture fails at once, and Qt says so for
// each. Those lines are dropped rather than written, so that the pass times the tab, not
// the writing of ten thousand warnings.
QtMessageHandler g_defaultHandler = nullptr;

void dropMissingPictureLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(u"Invalid image provider"_s))
        return;
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    g_defaultHandler = qInstallMessageHandler(dropMissingPictureLines);
    MediaBench::MediaCatalogue catalogue;
    MediaTabModel model(MediaKind::movies, catalogue.dependencies(SortMode::defaultOrder));
    syncWait(catalogue.notifier.titleIndex().ready());
    model.rebuild();

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *tab = ScrollFrames::showTab(
        engine, window, "import QtQuick\nimport Tivalo\nMediaTabScreen {}\n",
        {{u"kind"_s, u"movies"_s}, {u"media"_s, QVariant::fromValue(&model)}, {u"tvMode"_s, false}}, false);
    if (!tab)
        return 1;
    QQuickItem *list = tab->findChild<QQuickItem *>(u"movies_sections"_s);
    if (!list)
        return 1;
    return ScrollFrames::run(app, window, list, "movies tab scroll", model.rowCount());
}
