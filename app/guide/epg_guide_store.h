#pragma once

#include "guide/epg_program.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// The programmes of one guide source, as read: per channel id its programmes in start
// order. The texts of a channel's programmes lie as UTF-8 in one block, so a guide of a
// hundred thousand programmes is a few thousand allocations, not a few hundred thousand
// strings; a QString is made only for what a reader asks. Immutable once built and shared
// by pointer: a list handed out earlier stays valid when a newer guide replaces this one.
// The lower-case titles the guide search scans are made once, on first need or when
// prepareTitleSearch is called, whichever thread comes first; every thread may read them.
class EpgGuideStore {
public:
    // One programme: its times and where its texts lie in the channel's block.
    struct Programme {
        qint64 startMs = 0;
        qint64 endMs = 0;
        quint32 titleOffset = 0;
        quint32 titleBytes = 0;
        quint32 descriptionOffset = 0;
        quint32 descriptionBytes = 0;
    };

    bool isEmpty() const { return m_channels.empty(); }
    // Channels that have programmes, in the order their first programme came.
    int channelCount() const { return int(m_channels.size()); }
    const QString &channelId(int channel) const { return m_channels[size_t(channel)].id; }
    QStringList channelIds() const;
    int indexOf(const QString &channelId) const; // -1 when the channel has no programmes
    bool contains(const QString &channelId) const { return indexOf(channelId) >= 0; }

    qsizetype programmeCount() const { return m_programmeCount; }
    qsizetype programmeCount(int channel) const { return m_channels[size_t(channel)].count; }
    const Programme &programmeAt(int channel, qsizetype index) const;
    QByteArrayView title(int channel, qsizetype index) const;
    QByteArrayView titleLower(int channel, qsizetype index) const;
    // A channel's lower-case titles in programme order, each followed by a line feed, as one
    // run of bytes; and the programme whose lower-case title an offset into that run falls in
    // (or its line feed), -1 for none.
    QByteArrayView titleLowerRun(int channel) const;
    qsizetype programmeAtLowerOffset(int channel, qsizetype offset) const;
    QByteArrayView description(int channel, qsizetype index) const;
    // The first programme in start order whose span holds `atMs` (start ≤ atMs < end), -1 for
    // none. A channel whose ends never go back (as in every guide that lists programmes one
    // after the other) is searched by halves, touching a handful of programmes, not all.
    qsizetype firstRunningAt(int channel, qint64 atMs) const;

    // Makes the lower-case titles now, so that no later reader (the guide search on the UI
    // thread) pays for them. Safe from any thread; the work is done once.
    void prepareTitleSearch() const { lowerTitles(); }

    EpgProgram programme(int channel, qsizetype index) const;
    // One channel's programmes as values, in start order; empty for an unknown id.
    QList<EpgProgram> programmes(const QString &channelId) const;

    // Display names of every channel that had any, trimmed, each once, in order of
    // appearance; channels are in the order their first name came.
    const QList<std::pair<QString, QStringList>> &displayNames() const { return m_names; }
    QStringList displayNames(const QString &channelId) const;

    // Bytes the store holds (its texts, tables and names), for the memory figures.
    qsizetype memoryBytes() const;

private:
    friend class EpgGuideStoreBuilder;
    struct Channel {
        QString id;
        qsizetype first = 0; // its programmes in m_programmes
        qsizetype count = 0;
        const char *text = nullptr;  // the texts, in a block of m_blocks or in `own`
        QByteArray own;              // the texts of a channel whose programmes came apart
        bool endsInOrder = true;     // in start order, no programme ends before the one before it
    };
    const Programme *programmesOf(const Channel &channel) const
    {
        return reinterpret_cast<const Programme *>(m_programmes.constData()) + channel.first;
    }

    std::vector<Channel> m_channels;
    // Every channel's programmes, one channel's after the other, as one table of Programme
    // records: not one table per channel, so that reading a guide grows one large block (on
    // huge pages) instead of thousands of small ones.
    QByteArray m_programmes;
    // Shared blocks many channels' texts lie in, one after the other.
    std::vector<QByteArray> m_blocks;
    QHash<QString, int> m_index;
    QList<std::pair<QString, QStringList>> m_names;
    qsizetype m_programmeCount = 0;

    // Each channel's lower-case titles in programme order, each followed by a line feed.
    struct LowerTitles {
        struct Span {
            quint32 offset = 0; // in its channel's run
            quint32 bytes = 0;
        };
        std::vector<QByteArray> blocks;
        std::vector<const char *> runs; // per channel, into `blocks`
        std::vector<quint32> runBytes;  // per channel
        std::vector<Span> spans;        // per programme, in the order of m_programmes
    };
    // Made under m_lowerOnce and never changed after: std::call_once orders the making before
    // every read that follows it on any thread.
    const LowerTitles &lowerTitles() const;
    mutable std::once_flag m_lowerOnce;
    mutable LowerTitles m_lower;
};

// Collects a guide as it is read, then seals it into a store.
class EpgGuideStoreBuilder {
public:
    enum class Added { Yes, ChannelLimit, TooLarge };

    explicit EpgGuideStoreBuilder(int maxChannels = 5000);
    ~EpgGuideStoreBuilder();

    // Appends a programme to its channel (texts as UTF-8). A channel not seen yet is opened
    // only while fewer than `maxChannels` channels have programmes; its programmes are
    // refused after that, while the known channels keep growing.
    Added addProgramme(std::string_view channelId, qint64 startMs, qint64 endMs, std::string_view title,
                       std::string_view description);
    // Makes room for `count` programmes at once, for a reader that knows about how many come:
    // the table then does not grow, each time into fresh pages, while it is filled. Room left
    // over is address space, never touched.
    void reserveProgrammes(qsizetype count);
    // Keeps `buffer` for the store: texts that lie in it can be taken where they are.
    void keepBuffer(const QByteArray &buffer);
    // The same as addProgramme for texts that lie in a kept buffer, each after the texts of
    // the channel's earlier programmes: they are not copied while the channel's texts all lie
    // so (a channel's texts then are the run of the buffer from its first title on).
    Added addKeptProgramme(std::string_view channelId, qint64 startMs, qint64 endMs, std::string_view title,
                           std::string_view description);
    // Adds a trimmed, non-empty display name to a channel's names unless it holds it already.
    // False when the name was not taken (a repeat, or a limit reached).
    bool addDisplayName(std::string_view channelId, const QString &name, int maxNamesPerChannel, int maxNamedChannels);

    int channelCount() const;
    qsizetype programmeCount() const;
    qsizetype refusedProgrammes() const { return m_refused; }

    // Sorts each channel by start and hands the store over.
    // The builder is empty afterwards.
    std::shared_ptr<const EpgGuideStore> build();

private:
    Added add(std::string_view channelId, qint64 startMs, qint64 endMs, std::string_view title,
              std::string_view description, bool kept);
    struct Pending;
    std::unique_ptr<Pending> d;
    qsizetype m_refused = 0;
};
