#pragma once

#include "platform/async/guard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ParentalPin;

// The parental PIN input dialog: verifying the device's parental PIN, or creating a new one
// in two steps (type it, then type it again). The view shows `title`, `subtitle` and
// `error`, feeds `submit` and closes with true on `accepted`; closing otherwise is a no.
class PinDialogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Creating a new PIN (true) or verifying the stored one (false).
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY stepChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stepChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY stepChanged)

public:
    enum class Mode { verify, create };
    enum class Step { verify, first, confirm };

    // From the context of the engine that creates it, once it is complete.
    explicit PinDialogModel(QObject *parent = nullptr);
    PinDialogModel(std::shared_ptr<ParentalPin> pin, Mode mode, QObject *parent = nullptr);
    ~PinDialogModel() override;

    void classBegin() override {}
    void componentComplete() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool creating() const { return m_mode == Mode::create; }
    void setCreating(bool creating) { setMode(creating ? Mode::create : Mode::verify); }
    Step step() const { return m_step; }
    QString title() const;
    QString subtitle() const;
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool hasPin() const;

    // The dialog opens again: back to its first step without an error.
    Q_INVOKABLE void reset() { setMode(m_mode); }
    Q_INVOKABLE void submit(const QString &typed);
    QCoro::Task<void> submitTask(QString typed);

signals:
    void stepChanged();
    void errorChanged();
    void busyChanged();
    // The typed PIN was refused: the view empties the field.
    void clearField();
    // The dialog closes with true: the PIN was right, or the new PIN is stored.
    void accepted();

private:
    void setError(const QString &error);
    void setBusy(bool busy);

    bool m_fromContext = false;
    std::shared_ptr<ParentalPin> m_pin;
    Mode m_mode = Mode::verify;
    Step m_step = Step::verify;
    QString m_first;
    QString m_error;
    bool m_busy = false;
    Guard::Source m_guards{this};
};
