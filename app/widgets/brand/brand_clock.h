#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Clock;
class QJSEngine;
class QQmlEngine;

// One stopwatch for the whole process, started at its first use and never stopped.
// The brand's loading animations take their phase from it rather than from their own
// start, so every pulsing logo and progress bar runs in step, also when one loading
// screen replaces another.
class BrandClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int pulsePeriodMs READ pulsePeriodMs CONSTANT)
    Q_PROPERTY(int progressPeriodMs READ progressPeriodMs CONSTANT)
    Q_PROPERTY(double segmentFraction READ segmentFraction CONSTANT)

public:
    explicit BrandClock(const Clock &clock, QObject *parent = nullptr);

    static BrandClock *create(QQmlEngine *, QJSEngine *);

    qint64 elapsedMs() const;
    // Where the clock stands in a cycle of `periodMs`: 0 ≤ phase < 1.
    Q_INVOKABLE double phase(int periodMs) const;

    // The pulsing logo's pulse at a phase: 0 at the ends of the cycle, 1 in its middle.
    Q_INVOKABLE static double pulse(double phase);
    Q_INVOKABLE static double easeInOut(double t);
    // The left edge of the progress bar's sliding segment (36 % of the bar) at a phase:
    // it enters beyond the bar's left end and leaves beyond its right end.
    Q_INVOKABLE static double segmentLeft(double phase, double barWidth);

    static int pulsePeriodMs() { return kPulsePeriodMs; }
    static int progressPeriodMs() { return kProgressPeriodMs; }
    static double segmentFraction() { return kSegmentFraction; }

    static constexpr int kPulsePeriodMs = 3200;
    static constexpr int kProgressPeriodMs = 1500;
    static constexpr double kSegmentFraction = 0.36;

private:
    const Clock &m_clock;
    qint64 m_startMs;
};
