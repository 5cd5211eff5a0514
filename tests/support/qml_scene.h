#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QObject;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// A window on the offscreen platform showing one QML document, for tests of views and
// their C++ helpers: the engine imports the application's module ("import Tivalo"), the
// program's look is the one the test program's entry point applied (applyApplicationLook),
// and every warning written while the scene lives is kept.
class QmlScene {
public:
    QmlScene();
    ~QmlScene();
    QmlScene(const QmlScene &) = delete;
    QmlScene &operator=(const QmlScene &) = delete;

    // Loads `qml` as the window's content, sized to the window, then shows and activates
    // the window. Returns the root item, or nullptr (with the errors in `warnings`).
    QQuickItem *load(const QByteArray &qml, int width = 1280, int height = 720);
    // Creates the document at `url` the same way.
    QQuickItem *loadUrl(const QString &url, int width = 1280, int height = 720);

    QQuickWindow *window() const;
    QQmlEngine *engine() const;
    QQuickItem *root() const;
    QQuickItem *item(const QString &objectName) const;
    QObject *object(const QString &objectName) const;
    QQuickItem *focusItem() const;

    // Key events as the window receives them from the keyboard; `autoRepeat` marks the
    // events a held key repeats.
    void press(int key, bool autoRepeat = false);
    void release(int key, bool autoRepeat = false);
    void tap(int key);

    // Runs pending events and a frame, so bindings, queued calls and layout settle.
    void settle();

    QStringList warnings() const;

    struct Private;

private:
    QQuickItem *show(QQmlComponent &component, int width, int height);

    std::unique_ptr<Private> d;
};
