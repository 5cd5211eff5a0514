#include "platform/app_host.h"
#include "platform/log.h"
#include "platform/plugin_registry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {
// Places the root page into the program's window, filling it.
bool showRoot(AppHost &host, const QString &component)
{
    QQmlComponent factory(host.engine, QUrl(u"qrc:/qt/qml/Tivalo/"_s + component + u".qml"_s));
    QObject *created = factory.create();
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        logLine(u"Tivalo: root view could not be created: "_s + factory.errorString());
        delete created;
        return false;
    }
    item->setParentItem(host.window->contentItem());
    item->setParent(host.window);
    auto fit = [item, window = host.window] { item->setSize(window->contentItem()->size()); };
    QObject::connect(host.window->contentItem(), &QQuickItem::widthChanged, item, fit);
    QObject::connect(host.window->contentItem(), &QQuickItem::heightChanged, item, fit);
    fit();
    return true;
}
} // namespace

extern "C" Q_DECL_EXPORT int appMain(AppHost &host)
{
    PluginRegistry::setInstance(host.plugins);
    if (!showRoot(host, u"Main"_s))
        return 1;
    logLine(u"Tivalo: root view loaded"_s);
    return 0;
}
