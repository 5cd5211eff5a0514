#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class Box;
class Navigation;
class Scheduler;
class SpeedTestService;
struct SpeedTestResult;

// The network tools screen: one speed test with its live gauge, the three results, a
// verdict on what the line carries, and the last measurement, stored in the settings under
// `last_speed_test` and shown again at the next visit. All texts come from here.
class NetworkToolsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int phase READ phase NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    // False when the build names no measuring host: the start button is then disabled.
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    Q_PROPERTY(QString noHostText READ noHostText CONSTANT)
    Q_PROPERTY(QString gaugeText READ gaugeText NOTIFY changed)
    // The ring: the running phase's progress, full when done, empty when idle.
    Q_PROPERTY(double ring READ ring NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastUpdatedText READ lastUpdatedText NOTIFY changed)
    Q_PROPERTY(QString verdictText READ verdictText NOTIFY changed)
    // "green", "orange", "red", or empty without a verdict.
    Q_PROPERTY(QString verdictTone READ verdictTone NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
    Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)
    Q_PROPERTY(QString latencyLabel READ latencyLabel NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)

public:
    enum class Phase { idle, latency, download, upload, done };
    enum class Verdict { none, sd, hd, uhd };

    struct Dependencies {
        std::shared_ptr<Box> settings;
        Scheduler *scheduler = nullptr;
        QUrl host; // the measuring host; empty: none is set
        Navigation *navigation = nullptr;
    };

    explicit NetworkToolsModel(QObject *parent = nullptr); // from the engine's context
    NetworkToolsModel(Dependencies dependencies, QObject *parent = nullptr);
    ~NetworkToolsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    int phase() const { return int(m_phase); }
    bool testing() const;
    bool configured() const;
    QString noHostText() const;
    QString gaugeText() const;
    double ring() const;
    bool uploading() const { return m_phase == Phase::upload; }
    QString statusText() const;
    QString lastUpdatedText() const;
    QString verdictText() const;
    QString verdictTone() const;
    QString downloadText() const { return valueText(m_download, QStringLiteral("Mbps")); }
    QString uploadText() const { return valueText(m_upload, QStringLiteral("Mbps")); }
    QString latencyText() const { return valueText(m_latency, QStringLiteral("ms")); }
    QString latencyLabel() const;
    QString buttonText() const;

    // Starts a test, or stops the running one.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void openDiagnostics();

    // "42.5 Mbps", "18 ms" (whole for ms, one decimal otherwise, halves away from zero);
    // "—" for 0 or less.
    static QString valueText(double value, const QString &unit);
    static Verdict verdictOf(double downloadMbps);
    // When the last measurement was taken, as of `nowMs`: never, just now, minutes or hours
    // ago, or the local date and time ("5.3.2025 09:07").
    static QString lastMeasurementText(std::optional<qint64> takenMs, qint64 nowMs);

signals:
    void changed();
    void toastError(const QString &title, const QString &message);

private:
    void load();
    void persist(const SpeedTestResult &result);

    Dependencies m_deps;
    bool m_fromContext = false;
    std::unique_ptr<SpeedTestService> m_service;
    Phase m_phase = Phase::idle;
    double m_gauge = 0;
    double m_download = 0;
    double m_upload = 0;
    int m_latency = 0;
    int m_jitter = 0;
    double m_progress = 0;
    std::optional<qint64> m_takenMs;
    quint64 m_runGeneration = 0;
};
