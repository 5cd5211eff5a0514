#pragma once

#include <QObject>
#include <QString>
#include <functional>

class Scheduler;

// The digits typed on a live channel. Each digit restarts a 1.5 s wait; the number is
// committed when the wait ends, or at once when one more digit could not name a channel
// (so a fourth digit always commits). The buffer is shown while not empty.
class ChannelNumberEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString buffer READ buffer NOTIFY bufferChanged FINAL)

public:
    static constexpr qint64 kWaitMs = 1500;

    // `channelCount` gives, at the moment of use, how many channels a number can name.
    ChannelNumberEntry(Scheduler &scheduler, std::function<int()> channelCount, QObject *parent = nullptr);
    ~ChannelNumberEntry() override;

    QString buffer() const { return m_buffer; }

    Q_INVOKABLE void press(int digit);
    // Drops the buffer and the wait without committing (the screen is closing).
    void cancel();

signals:
    void bufferChanged();
    // The buffer as typed; the screen resolves it to a channel.
    void committed(const QString &digits);

private:
    void restartWait();
    void commit();

    Scheduler &m_scheduler;
    std::function<int()> m_channelCount;
    QString m_buffer;
    quint64 m_timer = 0;
};
