#pragma once

#include "platform/async/guard.h"

#include <QCborMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

// The feedback form: a kind, an area, the message and whether the device is described. A
// message shorter than five characters (blanks around it not counted) is refused with a
// toast; otherwise the report goes to the feedback service, the form shows it is sending,
// then announces whether the report was sent or saved for later and asks to be closed.
class FeedbackModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics NOTIFY
                   includeDiagnosticsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)

public:
    static constexpr int kMinMessageLength = 5;
    static constexpr int kMaxMessageLength = 2000;

    struct Services {
        std::function<QCoro::Task<QCborMap>()> deviceContext;
        // True when the report reached the table, false when it was queued; never throws.
        std::function<QCoro::Task<bool>(QString category, QVariantMap extra, QString kind, QString message,
                                        bool includeDiagnostics)>
            submit;
    };

    explicit FeedbackModel(QObject *parent = nullptr); // services from the engine's context
    explicit FeedbackModel(Services services, QObject *parent = nullptr);
    ~FeedbackModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString category() const { return m_category; }
    void setCategory(const QString &category);
    bool includeDiagnostics() const { return m_includeDiagnostics; }
    void setIncludeDiagnostics(bool include);
    bool sending() const { return m_sending; }
    QStringList kinds() const;
    QStringList categories() const;
    // The localized chip label of a kind or an area.
    Q_INVOKABLE QString kindLabel(const QString &kind) const;
    Q_INVOKABLE QString categoryLabel(const QString &category) const;

    Q_INVOKABLE void send(const QString &message);
    QCoro::Task<void> runSend(QString message);

signals:
    void kindChanged();
    void categoryChanged();
    void includeDiagnosticsChanged();
    void sendingChanged();
    void toastRequested(const QString &kind, const QString &title, const QString &message);
    void closeRequested();

private:
    void setSending(bool sending);

    Services m_services;
    bool m_fromContext = false;
    QString m_kind = QStringLiteral("bug");
    QString m_category = QStringLiteral("other");
    bool m_includeDiagnostics = true;
    bool m_sending = false;
    Guard::Source m_guards{this};
};
