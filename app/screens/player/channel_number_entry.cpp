/*
 * Collects typed digits in a buffer and decides after each one whether to wait for another or to
 * commit. A press leads to restartWait, which either arms the one timer or commits at once through
 * ChannelZapping::canGrow. Both commit and cancel stop that timer and empty the buffer.
 */
#include "screens/player/channel_number_entry.h"

#include "platform/clock.h"
#include "screens/player/channel_zapping.h"

ChannelNumberEntry::ChannelNumberEntry(Scheduler &scheduler, std::function<int()> channelCount, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_channelCount(std::move(channelCount))
{
}

ChannelNumberEntry::~ChannelNumberEntry() { m_scheduler.cancel(m_timer); }

void ChannelNumberEntry::press(int digit)
{
    if (digit < 0 || digit > 9)
        return;
    if (m_buffer.size() < ChannelZapping::kMaxDigits) {
        m_buffer += QChar(u'0' + digit);
        emit bufferChanged();
    }
    restartWait();
}

void ChannelNumberEntry::cancel()
{
    m_scheduler.cancel(m_timer);
    m_timer = 0;
    if (!m_buffer.isEmpty()) {
        m_buffer.clear();
        emit bufferChanged();
    }
}

void ChannelNumberEntry::restartWait()
{
    m_scheduler.cancel(m_timer);
    m_timer = 0;
    if (m_buffer.isEmpty())
        return;
    // With 120 channels, "1" waits because 10 is within range, while "13" commits at once because
    // 130 is not.
    if (ChannelZapping::canGrow(m_buffer, m_channelCount()))
        m_timer = m_scheduler.singleShot(kWaitMs, this, [this] { commit(); });
    else
        commit();
}

void ChannelNumberEntry::commit()
{
    m_scheduler.cancel(m_timer);
    m_timer = 0;
    // The digits are copied out and the buffer is emptied before either signal, so a slot that
    // presses a digit starts a new number.
    const QString digits = m_buffer;
    m_buffer.clear();
    emit bufferChanged();
    emit committed(digits);
}
