/*
 * Shows one QML document at a time in a window and gathers warnings into one list from two
 * sources, the engine's signal and the process-wide message handler. load and loadUrl differ only
 * in where the component comes from; show() replaces the root, activates the window and settles
 * it, after which items can be looked up and keys sent. The handler's sink is a single global, so
 * only one scene may live at a time.
 */
#include "support/qml_scene.h"


#include <QCoreApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Qt calls the message handler on whichever thread logs, so the handler and the code that installs
// it share this lock.
QMutex g_mutex;
QStringList *g_sink = nullptr;
QtMessageHandler g_previous = nullptr;

// Qt's animation timer says this when a scene's animations stop after the window's animation
// driver already had (it depends on how the render loop's turns fall on a loaded machine,
// not on the scene): it names no file, item or binding of ours.
bool isQtTimingNoise(const QString &message)
{
    return message == u"QUnifiedTimer::stopAnimationDriver: driver is not running"_s;
}

void collectWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The inner block drops the lock before the earlier handler runs, since QMutex is not
        // recursive and that handler is foreign code. Debug and info messages are passed on but
        // not kept.
        QMutexLocker lock(&g_mutex);
        if (g_sink && type != QtDebugMsg && type != QtInfoMsg && !isQtTimingNoise(message))
            g_sink->append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

// Members are destroyed in reverse order, so the engine outlives the window.
struct QmlScene::Private {
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *root = nullptr;
    QStringList warnings;
};

QmlScene::QmlScene() : d(std::make_unique<Private>())
{
    d->engine.addImportPath(u"qrc:/qt/qml"_s);
    QObject::connect(&d->engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            d->warnings.append(error.toString());
    });
    // With its own printing off, the engine does not also send these errors through the message
    // handler, which would list each one twice.
    d->engine.setOutputWarningsToStandardError(false);
    QMutexLocker lock(&g_mutex);
    g_sink = &d->warnings;
    g_previous = qInstallMessageHandler(collectWarning);
}

QmlScene::~QmlScene()
{
    // The root goes while the engine its bindings run in still exists.
    delete d->root;
    d->root = nullptr;
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    // The sink points into d, which is freed after this body.
    g_sink = nullptr;
}

QQuickItem *QmlScene::load(const QByteArray &qml, int width, int height)
{
    QQmlComponent component(&d->engine);
    component.setData(qml, QUrl(u"qrc:/tests/scene.qml"_s));
    return show(component, width, height);
}

// Meant for URLs that Qt loads at once, such as qrc: ones; a component still loading creates
// nothing.
QQuickItem *QmlScene::loadUrl(const QString &url, int width, int height)
{
    QQmlComponent component(&d->engine, QUrl(url));
    return show(component, width, height);
}

QQuickItem *QmlScene::show(QQmlComponent &component, int width, int height)
{
    // Pointers to items of the earlier document dangle from here on, even if the new one fails to
    // load.
    delete d->root;
    d->root = nullptr;
    QObject *created = component.create();
    for (const QQmlError &error : component.errors())
        d->warnings.append(error.toString());
    // A root that is not an item, such as a plain QtObject, counts as a failure and is deleted
    // here.
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        delete created;
        return nullptr;
    }
    d->root = item;
    // Sets the visual parent only; the scene still owns the item and deletes it itself.
    item->setParentItem(d->window.contentItem());
    item->setSize(QSizeF(width, height));
    d->window.resize(width, height);
    d->window.show();
    d->window.requestActivate();
    if (!QTest::qWaitForWindowActive(&d->window))
        d->warnings.append(u"the test window did not become active"_s);
    settle();
    return item;
}

QQuickWindow *QmlScene::window() const { return &d->window; }
QQmlEngine *QmlScene::engine() const { return &d->engine; }
QQuickItem *QmlScene::root() const { return d->root; }

QQuickItem *QmlScene::item(const QString &objectName) const { return qobject_cast<QQuickItem *>(object(objectName)); }

namespace {
// Delegates of views and repeaters are children of their visual parent only, so the
// search walks both the object tree and the item tree.
QObject *findNamed(QObject *object, const QString &name)
{
    // Depth first, with the object itself before its children, so the first match wins when names
    // repeat.
    if (object->objectName() == name)
        return object;
    for (QObject *child : object->children()) {
        if (QObject *found = findNamed(child, name))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems()) {
            if (child->parent() == item)
                continue; // seen among the object children
            if (QObject *found = findNamed(child, name))
                return found;
        }
    }
    return nullptr;
}
} // namespace

QObject *QmlScene::object(const QString &objectName) const
{
    return d->root ? findNamed(d->root, objectName) : nullptr;
}

QQuickItem *QmlScene::focusItem() const { return d->window.activeFocusItem(); }

void QmlScene::press(int key, bool autoRepeat)
{
    // The event carries no text, so a key sent this way types nothing into a text field. sendEvent
    // returns only after the window has handled it.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&d->window, &event);
}

void QmlScene::release(int key, bool autoRepeat)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&d->window, &event);
}

void QmlScene::tap(int key)
{
    press(key);
    release(key);
}

void QmlScene::settle()
{
    // Handling one batch can post another, hence several rounds. Deferred deletes are sent
    // explicitly because processEvents() alone does not deliver them.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QStringList QmlScene::warnings() const { return d->warnings; }
