#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;
class Scheduler;

// Short notices at the top of the screen: a success, an error or an information toast
// with a title and a message. At most one is shown at a time; a new one replaces it at
// once, and each goes away by itself after 4 s or when its close button is pressed.
//
// A toast is shown on the toast layer (`ToastHost`) that the caller's context reaches:
// the nearest layer around the context item, else a layer inside it (the frame or the
// navigator given as context). With no layer reachable nothing is shown, and the toast
// shown before is removed all the same.
class ToastService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY toastChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY toastChanged)
    Q_PROPERTY(QString title READ title NOTIFY toastChanged)
    Q_PROPERTY(QString message READ message NOTIFY toastChanged)
    // The kind's accent colour and icon (a glyph of the bundled icon font).
    Q_PROPERTY(QColor accent READ accent NOTIFY toastChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY toastChanged)
    // Grows with every toast shown, so a view restarts its entrance for a replacement.
    Q_PROPERTY(int serial READ serial NOTIFY toastChanged)
    Q_PROPERTY(QQuickItem *host READ host NOTIFY toastChanged)

public:
    enum class Kind { Success, Error, Info };
    Q_ENUM(Kind)

    explicit ToastService(Scheduler &scheduler, QObject *parent = nullptr);
    ~ToastService() override;

    // The process's toasts, shown by the layers of the application frame.
    static ToastService *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void showSuccess(QObject *context, const QString &title, const QString &message);
    Q_INVOKABLE void showError(QObject *context, const QString &title, const QString &message);
    Q_INVOKABLE void showInfo(QObject *context, const QString &title, const QString &message);
    // The close button: the toast goes at once, and its timer with it.
    Q_INVOKABLE void close();

    void addHost(QQuickItem *host);
    void removeHost(QQuickItem *host);

    bool shown() const { return m_shown; }
    Kind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QColor accent() const;
    QString icon() const;
    int serial() const { return m_serial; }
    QQuickItem *host() const { return m_shown ? m_host.data() : nullptr; }

    static constexpr int kShowMs = 4000;

signals:
    void toastChanged();

private:
    void show(QObject *context, Kind kind, const QString &title, const QString &message);
    QQuickItem *hostFor(QObject *context) const;
    void remove();

    Scheduler &m_scheduler;
    QList<QPointer<QQuickItem>> m_hosts;
    QPointer<QQuickItem> m_host;
    quint64 m_timer = 0;
    Kind m_kind = Kind::Info;
    QString m_title;
    QString m_message;
    int m_serial = 0;
    bool m_shown = false;
};
