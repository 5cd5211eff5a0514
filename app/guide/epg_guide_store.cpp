#include "guide/epg_guide_store.h"

#include "platform/huge_page_arena.h"
#include "platform/unicode_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// Ids are looked up by the bytes the reader holds, without making a string per programme.
struct GuideIdHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using GuideIdTable = std::unordered_map<std::string, int, GuideIdHash, std::equal_to<>>;
// Room the builder's id table is made with for the first channel: a guide's channels, up to
// a large one's, without the table growing and rehashing its entries step by step.
constexpr int kChannelsReserved = 4096;

QString guideText(const char *block, quint32 offset, quint32 bytes)
{
    return UnicodeText::fromUtf8(QByteArrayView(block + offset, bytes));
}

// Writes one code point of the Basic Multilingual Plane as UTF-8; returns the byte after it.
char *putUtf8(char *to, char32_t code)
{
    if (code < 0x80) {
        *to++ = char(code);
    } else if (code < 0x800) {
        *to++ = char(0xC0 | (code >> 6));
        *to++ = char(0x80 | (code & 0x3F));
    } else {
        *to++ = char(0xE0 | (code >> 12));
        *to++ = char(0x80 | ((code >> 6) & 0x3F));
        *to++ = char(0x80 | (code & 0x3F));
    }
    return to;
}

// The most bytes the lower-case form of `bytes` bytes of UTF-8 takes: every UTF-16 unit of
// the text lower-cases to at most three bytes ("İ" to two units, "i" and a combining dot, of
// three bytes in all from its two), and a malformed byte becomes one U+FFFD of three.
constexpr size_t lowerCaseBound(size_t bytes)
{
    return 3 * bytes;
}

// Writes the lower-case form of a UTF-8 title at `to`, as QString::toLower gives it, and
// returns the byte after it. `to` has room for lowerCaseBound(title.size()) bytes.
char *writeLowerCase(QByteArrayView title, char *to)
{
    char *const start = to;
    const qsizetype n = title.size();
    const auto *p = reinterpret_cast<const unsigned char *>(title.data());
    // Letters of up to three bytes are mapped here one by one: among them only "İ" lower-cases
    // to more than one letter. Four-byte letters and malformed bytes take Qt's way.
    for (qsizetype i = 0; i < n;) {
        // Eight ASCII bytes at a time: each of 'A'..'Z' gains the 0x20 bit.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            constexpr quint64 kHigh = 0x8080808080808080ULL;
            if (word & kHigh)
                break;
            // Per byte: at least 'A' when adding 0x3F sets its top bit, above 'Z' when adding
            // 0x25 does (no byte carries into the next, all being below 0x80).
            const quint64 upper = (word + 0x3F3F3F3F3F3F3F3FULL) & ~(word + 0x2525252525252525ULL) & kHigh;
            word |= upper >> 2;
            std::memcpy(to, &word, 8);
            to += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            *to++ = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        qsizetype length = 0;
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            code = (char32_t(c & 0x1F) << 6) | (p[i + 1] & 0x3F);
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
            code = (char32_t(c & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            length = code >= 0x800 && (code < 0xD800 || code > 0xDFFF) ? 3 : 0; // not overlong, no surrogate
        }
        if (length > 0) {
            if (code == 0x130) {
                *to++ = 'i';
                to = putUtf8(to, 0x307);
            } else {
                to = putUtf8(to, QChar::toLower(code)); // stays in the plane
            }
            i += length;
            continue;
        }
        const QByteArray whole = UnicodeText::fromUtf8(title).toLower().toUtf8();
        const size_t bytes = std::min(size_t(whole.size()), lowerCaseBound(size_t(n)));
        std::memcpy(start, whole.constData(), bytes);
        return start + bytes;
    }
    return to;
}

// Room for texts in large shared blocks, handed out from the front. The blocks ask for huge
// pages once they are large enough: a guide's texts are tens of megabytes, and touching them
// a 4 KiB page at a time costs a fault per page.
class TextArena {
public:
    // `bytes` of room at the end of the current block, opening a new one (of at least
    // `bytes`) when it has not that much left.
    char *take(size_t bytes)
    {
        if (size_t(m_end - m_at) < bytes)
            open(bytes);
        char *room = m_at;
        m_at += bytes;
        return room;
    }
    size_t room() const { return size_t(m_end - m_at); }
    // Returns the last `bytes` taken, unused, to the current block.
    void giveBack(size_t bytes) { m_at -= bytes; }
    // Opens a new block with at least `bytes` of room.
    void open(size_t bytes)
    {
        if (!m_blocks.empty())
            m_blocks.back().resize(qsizetype(m_at - m_blocks.back().constData()));
        const size_t size = std::max(bytes, m_nextBlock);
        // A small guide's texts fit the first block; a larger one's go on in blocks of whole
        // huge pages at once, rather than through a row of small blocks touched page by page.
        m_nextBlock = std::min(std::max(m_nextBlock * 2, HugePageArena::kHugePageBytes), kLargestBlock);
        m_blocks.push_back(HugePageArena::byteBlock(qsizetype(size)));
        m_at = m_blocks.back().data();
        m_end = m_at + size;
    }
    // Hands the blocks over (their texts stay where they are).
    void moveBlocksTo(std::vector<QByteArray> &to)
    {
        if (!m_blocks.empty())
            m_blocks.back().resize(qsizetype(m_at - m_blocks.back().constData()));
        for (QByteArray &block : m_blocks)
            to.push_back(std::move(block));
        m_blocks.clear();
        m_at = m_end = nullptr;
    }

private:
    static constexpr size_t kFirstBlock = 64 * 1024;
    static constexpr size_t kLargestBlock = 8 * 1024 * 1024;
    std::vector<QByteArray> m_blocks;
    char *m_at = nullptr;
    char *m_end = nullptr;
    size_t m_nextBlock = kFirstBlock;
};

} // namespace

QStringList EpgGuideStore::channelIds() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_channels.size()));
    for (const Channel &channel : m_channels)
        ids.append(channel.id);
    return ids;
}

int EpgGuideStore::indexOf(const QString &channelId) const
{
    return m_index.value(channelId, -1);
}

const EpgGuideStore::Programme &EpgGuideStore::programmeAt(int channel, qsizetype index) const
{
    return programmesOf(m_channels[size_t(channel)])[index];
}

QByteArrayView EpgGuideStore::title(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = programmesOf(c)[index];
    return QByteArrayView(c.text + p.titleOffset, p.titleBytes);
}

QByteArrayView EpgGuideStore::titleLower(int channel, qsizetype index) const
{
    const LowerTitles &lower = lowerTitles();
    const LowerTitles::Span span = lower.spans[size_t(m_channels[size_t(channel)].first + index)];
    return QByteArrayView(lower.runs[size_t(channel)] + span.offset, span.bytes);
}

QByteArrayView EpgGuideStore::titleLowerRun(int channel) const
{
    const LowerTitles &lower = lowerTitles();
    return QByteArrayView(lower.runs[size_t(channel)], lower.runBytes[size_t(channel)]);
}

qsizetype EpgGuideStore::programmeAtLowerOffset(int channel, qsizetype offset) const
{
    const Channel &c = m_channels[size_t(channel)];
    if (c.count == 0 || offset < 0)
        return -1;
    const LowerTitles &lower = lowerTitles();
    const auto begin = lower.spans.begin() + c.first;
    const auto end = begin + c.count;
    const auto after = std::upper_bound(begin, end, quint64(offset),
                                        [](quint64 value, const LowerTitles::Span &span) { return value < span.offset; });
    if (after == begin)
        return -1;
    return qsizetype(after - begin) - 1;
}

const EpgGuideStore::LowerTitles &EpgGuideStore::lowerTitles() const
{
    std::call_once(m_lowerOnce, [this] {
        // Reading a guide does not lower-case its titles: a guide is read far more often than
        // searched, and the service makes these in the worker that read it.
        LowerTitles made;
        made.runs.reserve(m_channels.size());
        made.runBytes.reserve(m_channels.size());
        made.spans.resize(size_t(m_programmeCount));
        TextArena blocks;
        for (const Channel &channel : m_channels) {
            const Programme *const programmes = programmesOf(channel);
            size_t bound = 0;
            for (qsizetype i = 0; i < channel.count; ++i)
                bound += lowerCaseBound(programmes[i].titleBytes) + 1;
            char *const run = blocks.take(bound);
            char *to = run;
            for (qsizetype i = 0; i < channel.count; ++i) {
                const Programme &p = programmes[i];
                char *const end = writeLowerCase(QByteArrayView(channel.text + p.titleOffset, p.titleBytes), to);
                made.spans[size_t(channel.first + i)] = LowerTitles::Span{quint32(to - run), quint32(end - to)};
                *end = '\n';
                to = end + 1;
            }
            blocks.giveBack(bound - size_t(to - run));
            made.runs.push_back(run);
            // The run ends with the last title: a search never reaches past it.
            made.runBytes.push_back(quint32(to - run) - (channel.count > 0 ? 1 : 0));
        }
        blocks.moveBlocksTo(made.blocks);
        m_lower = std::move(made);
    });
    return m_lower;
}

qsizetype EpgGuideStore::firstRunningAt(int channel, qint64 atMs) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme *const begin = programmesOf(c);
    const Programme *const end = begin + c.count;
    if (c.endsInOrder) {
        // Those before the first that ends after atMs all ended; it runs unless it starts
        // later, and then so does every one after it.
        const Programme *first = std::partition_point(begin, end, [atMs](const Programme &p) { return p.endMs <= atMs; });
        return first != end && first->startMs <= atMs ? qsizetype(first - begin) : -1;
    }
    for (const Programme *p = begin; p != end; ++p) {
        if (p->startMs <= atMs && atMs < p->endMs)
            return qsizetype(p - begin);
    }
    return -1;
}

QByteArrayView EpgGuideStore::description(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = programmesOf(c)[index];
    return QByteArrayView(c.text + p.descriptionOffset, p.descriptionBytes);
}

EpgProgram EpgGuideStore::programme(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = programmesOf(c)[index];
    EpgProgram programme;
    programme.title = guideText(c.text, p.titleOffset, p.titleBytes);
    programme.description = guideText(c.text, p.descriptionOffset, p.descriptionBytes);
    programme.startMs = p.startMs;
    programme.endMs = p.endMs;
    programme.channelId = c.id;
    // The same text as the search's lower-case titles (writeLowerCase follows Qt), made
    // without them: a title already in lower case is shared, not copied.
    programme.titleLower = programme.title.toLower();
    return programme;
}

QList<EpgProgram> EpgGuideStore::programmes(const QString &channelId) const
{
    const int channel = indexOf(channelId);
    if (channel < 0)
        return {};
    QList<EpgProgram> list;
    const qsizetype count = programmeCount(channel);
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(programme(channel, i));
    return list;
}

QStringList EpgGuideStore::displayNames(const QString &channelId) const
{
    for (const auto &[id, names] : m_names) {
        if (id == channelId)
            return names;
    }
    return {};
}

qsizetype EpgGuideStore::memoryBytes() const
{
    qsizetype bytes = qsizetype(m_channels.capacity() * sizeof(Channel));
    // The table by the programmes it holds, as the blocks below: its room past them was never
    // touched.
    bytes += m_programmeCount * qsizetype(sizeof(Programme));
    for (const Channel &channel : m_channels)
        bytes += channel.own.capacity() + channel.id.capacity() * 2;
    // The shared blocks by the bytes they hold: the room left at the end of a block is
    // address space that was never touched, not memory.
    for (const QByteArray &block : m_blocks)
        bytes += block.size();
    const LowerTitles &lower = lowerTitles();
    for (const QByteArray &block : lower.blocks)
        bytes += block.size();
    bytes += qsizetype(lower.spans.capacity() * sizeof(LowerTitles::Span) +
                       lower.runs.capacity() * (sizeof(const char *) + sizeof(quint32)));
    bytes += m_index.capacity() * qsizetype(sizeof(QString) + sizeof(int) + sizeof(void *));
    for (const auto &[id, names] : m_names) {
        bytes += id.capacity() * 2 + qsizetype(sizeof(std::pair<QString, QStringList>));
        for (const QString &name : names)
            bytes += name.capacity() * 2 + qsizetype(sizeof(QString));
    }
    return bytes;
}

struct EpgGuideStoreBuilder::Pending {
    struct Channel {
        std::string id;
        // Where its programmes lie in `records`: runs of them in reading order (one run when
        // the guide lists the channel's programmes together, as guides do).
        std::vector<std::pair<qsizetype, qsizetype>> runs;
        qsizetype count = 0;
        // The channel's texts so far: in the arena from `base` on while its programmes come
        // one after the other (as guides list them), else in `own`.
        char *base = nullptr;
        QByteArray own;
        bool apart = false;
        // Or where they lie in a kept buffer, from the first title on.
        const char *kept = nullptr;
        qsizetype textBytes = 0; // from the channel's first text to the end of its last
        bool inOrder = true; // every programme started no earlier than the one before it
        bool endsInOrder = true; // and ended no earlier
        qint64 lastStart = 0;
        qint64 lastEnd = 0;
    };
    int maxChannels = 0;
    std::vector<Channel> channels;
    GuideIdTable channelIndex;
    int lastChannel = -1; // a guide lists a channel's programmes one after the other
    // The id of lastChannel where it lies in a kept buffer, else empty. A kept buffer never
    // changes, so an id given at the same place is the same id, known without comparing it:
    // the disk file's reader gives each programme its channel's id from there.
    std::string_view lastKeptId;
    // Every programme in reading order, as Programme records; it becomes the store's table as
    // it is when each channel's programmes came together.
    QByteArray records;
    qsizetype recordRoom = 0;
    int lastRecordChannel = -1; // the channel of the last record
    int arenaTail = -1;   // the channel whose texts end where the arena's free room begins
    TextArena texts;
    std::vector<QByteArray> keptBuffers;
    qsizetype programmeCount = 0;
    QList<std::pair<QString, QStringList>> names;
    GuideIdTable nameIndex;

    bool inKeptBuffer(std::string_view text) const
    {
        return std::any_of(keptBuffers.begin(), keptBuffers.end(), [text](const QByteArray &buffer) {
            return text.data() >= buffer.constData() && text.data() + text.size() <= buffer.constData() + buffer.size();
        });
    }

    EpgGuideStore::Programme *record(qsizetype at)
    {
        return reinterpret_cast<EpgGuideStore::Programme *>(records.data()) + at;
    }

    // Gives the table room for `room` records (whole huge pages of them once it is large),
    // moving those it holds.
    void growRecords(qsizetype room)
    {
        constexpr qsizetype kRecord = qsizetype(sizeof(EpgGuideStore::Programme));
        constexpr qsizetype kHuge = qsizetype(HugePageArena::kHugePageBytes);
        const qsizetype bytes = room <= 1024 ? room * kRecord : (room * kRecord + kHuge - 1) / kHuge * kHuge;
        QByteArray grown = HugePageArena::byteBlock(bytes);
        if (programmeCount > 0)
            std::memcpy(grown.data(), records.constData(), size_t(programmeCount) * sizeof(EpgGuideStore::Programme));
        records = std::move(grown);
        recordRoom = bytes / kRecord;
    }

    void appendRecord(const EpgGuideStore::Programme &programme)
    {
        if (programmeCount == recordRoom) {
            // A small guide's table stays small; a larger one's grows by whole huge pages,
            // each touched with one fault instead of one per 4 KiB.
            constexpr qsizetype kHugeRecords = qsizetype(HugePageArena::kHugePageBytes / sizeof(EpgGuideStore::Programme));
            growRecords(recordRoom == 0 ? 1024 : std::max(recordRoom * 2, kHugeRecords));
        }
        std::memcpy(record(programmeCount), &programme, sizeof(programme));
    }

    // Room for `bytes` more texts of `channel`, right after its texts so far.
    char *roomFor(int index, size_t bytes)
    {
        Channel &channel = channels[size_t(index)];
        if (channel.apart) {
            channel.own.resize(channel.textBytes + qsizetype(bytes));
            return channel.own.data() + channel.textBytes;
        }
        if (channel.base && arenaTail != index) {
            // Another channel's texts came in between: this one goes on in a block of its own.
            channel.own.reserve(std::max(channel.textBytes * 2, channel.textBytes + qsizetype(bytes)));
            channel.own.append(channel.base, channel.textBytes);
            channel.own.resize(channel.textBytes + qsizetype(bytes));
            channel.base = nullptr;
            channel.apart = true;
            return channel.own.data() + channel.textBytes;
        }
        if (!channel.base) {
            arenaTail = index;
            channel.base = texts.take(bytes);
            return channel.base;
        }
        if (texts.room() < bytes) {
            // The texts so far move to the new block's front, so the channel's stay in one run.
            const size_t sofar = size_t(channel.textBytes);
            texts.open(std::max(2 * (sofar + bytes), sofar + bytes));
            char *moved = texts.take(sofar);
            std::memcpy(moved, channel.base, sofar);
            channel.base = moved;
        }
        return texts.take(bytes);
    }
};

EpgGuideStoreBuilder::EpgGuideStoreBuilder(int maxChannels) : d(std::make_unique<Pending>())
{
    d->maxChannels = maxChannels;
}

EpgGuideStoreBuilder::~EpgGuideStoreBuilder() = default;

int EpgGuideStoreBuilder::channelCount() const
{
    return int(d->channels.size());
}

qsizetype EpgGuideStoreBuilder::programmeCount() const
{
    return d->programmeCount;
}

EpgGuideStoreBuilder::Added EpgGuideStoreBuilder::addProgramme(std::string_view channelId, qint64 startMs, qint64 endMs,
                                                               std::string_view title, std::string_view description)
{
    return add(channelId, startMs, endMs, title, description, false);
}

void EpgGuideStoreBuilder::reserveProgrammes(qsizetype count)
{
    if (count > d->recordRoom)
        d->growRecords(count);
}

void EpgGuideStoreBuilder::keepBuffer(const QByteArray &buffer)
{
    d->keptBuffers.push_back(buffer);
}

EpgGuideStoreBuilder::Added EpgGuideStoreBuilder::addKeptProgramme(std::string_view channelId, qint64 startMs,
                                                                   qint64 endMs, std::string_view title,
                                                                   std::string_view description)
{
    return add(channelId, startMs, endMs, title, description, true);
}

EpgGuideStoreBuilder::Added EpgGuideStoreBuilder::add(std::string_view channelId, qint64 startMs, qint64 endMs,
                                                      std::string_view title, std::string_view description, bool kept)
{
    int index = d->lastChannel;
    const bool sameKeptId = d->lastKeptId.data() != nullptr && channelId.data() == d->lastKeptId.data() &&
                            channelId.size() == d->lastKeptId.size();
    if (index < 0 || (!sameKeptId && d->channels[size_t(index)].id != channelId)) {
        const auto found = d->channelIndex.find(channelId);
        if (found != d->channelIndex.end()) {
            index = found->second;
        } else {
            if (int(d->channels.size()) >= d->maxChannels) {
                ++m_refused;
                return Added::ChannelLimit;
            }
            index = int(d->channels.size());
            if (index == 0)
                d->channelIndex.reserve(size_t(std::min(d->maxChannels, kChannelsReserved)));
            d->channels.emplace_back();
            d->channels.back().id = std::string(channelId);
            d->channelIndex.emplace(std::string(channelId), index);
        }
        d->lastChannel = index;
        d->lastKeptId = d->inKeptBuffer(channelId) ? channelId : std::string_view();
    }
    Pending::Channel &channel = d->channels[size_t(index)];
    // Offsets are 32 bits: a channel's texts stay well below 4 GiB.
    constexpr qsizetype kBlockLimit = std::numeric_limits<quint32>::max() / 2;
    if (channel.textBytes + qsizetype(title.size() + description.size()) * 4 > kBlockLimit) {
        ++m_refused;
        return Added::TooLarge;
    }
    EpgGuideStore::Programme programme;
    programme.startMs = startMs;
    programme.endMs = endMs;
    programme.titleBytes = quint32(title.size());
    programme.descriptionBytes = quint32(description.size());
    const bool untouched = !channel.base && !channel.apart && !channel.kept && channel.textBytes == 0;
    const char *const keptEnd = channel.kept ? channel.kept + channel.textBytes : nullptr;
    if (kept && (untouched || (channel.kept && title.data() >= keptEnd)) && description.data() >= title.data() + title.size()) {
        if (untouched)
            channel.kept = title.data();
        const qsizetype end = qsizetype(description.data() + description.size() - channel.kept);
        if (end > kBlockLimit) {
            ++m_refused;
            return Added::TooLarge;
        }
        programme.titleOffset = quint32(title.data() - channel.kept);
        programme.descriptionOffset = quint32(description.data() - channel.kept);
        channel.textBytes = end;
    } else {
        if (channel.kept) {
            // A text that has to be copied: the channel's run so far goes along into a block
            // of its own, where every offset stays as it was.
            channel.own = QByteArray(channel.kept, channel.textBytes);
            channel.kept = nullptr;
            channel.apart = true;
        }
        char *room = d->roomFor(index, title.size() + description.size());
        if (!title.empty())
            std::memcpy(room, title.data(), title.size());
        if (!description.empty())
            std::memcpy(room + title.size(), description.data(), description.size());
        programme.titleOffset = quint32(channel.textBytes);
        programme.descriptionOffset = quint32(channel.textBytes + qsizetype(title.size()));
        channel.textBytes += qsizetype(title.size() + description.size());
    }
    if (channel.count > 0 && startMs < channel.lastStart)
        channel.inOrder = false;
    if (channel.count > 0 && endMs < channel.lastEnd)
        channel.endsInOrder = false;
    channel.lastStart = startMs;
    channel.lastEnd = endMs;
    if (d->lastRecordChannel == index)
        ++channel.runs.back().second;
    else
        channel.runs.emplace_back(d->programmeCount, 1);
    d->lastRecordChannel = index;
    d->appendRecord(programme);
    ++channel.count;
    ++d->programmeCount;
    return Added::Yes;
}

bool EpgGuideStoreBuilder::addDisplayName(std::string_view channelId, const QString &name, int maxNamesPerChannel,
                                          int maxNamedChannels)
{
    auto found = d->nameIndex.find(channelId);
    if (found == d->nameIndex.end()) {
        if (d->names.size() >= maxNamedChannels)
            return false;
        found = d->nameIndex.emplace(std::string(channelId), int(d->names.size())).first;
        d->names.append({QString::fromUtf8(channelId.data(), qsizetype(channelId.size())), {}});
    }
    QStringList &names = d->names[found->second].second;
    if (names.size() >= maxNamesPerChannel || names.contains(name))
        return false;
    names.append(name);
    return true;
}

std::shared_ptr<const EpgGuideStore> EpgGuideStoreBuilder::build()
{
    auto store = std::make_shared<EpgGuideStore>();
    store->m_channels.reserve(d->channels.size());
    store->m_index.reserve(qsizetype(d->channels.size()));
    // The table as read is the store's when every channel's programmes came in one run;
    // else the channels' runs are put together in a table of their own.
    const bool oneRunEach = std::all_of(d->channels.begin(), d->channels.end(),
                                        [](const Pending::Channel &c) { return c.runs.size() <= 1; });
    constexpr size_t kRecord = sizeof(EpgGuideStore::Programme);
    if (oneRunEach) {
        store->m_programmes = std::move(d->records);
    } else {
        store->m_programmes = HugePageArena::byteBlock(d->programmeCount * qsizetype(kRecord));
        char *to = store->m_programmes.data();
        for (const Pending::Channel &pending : d->channels) {
            for (const auto &[from, count] : pending.runs) {
                std::memcpy(to, d->record(from), size_t(count) * kRecord);
                to += size_t(count) * kRecord;
            }
        }
        d->records = {};
    }
    auto *const table = reinterpret_cast<EpgGuideStore::Programme *>(store->m_programmes.data());
    qsizetype placed = 0;
    for (Pending::Channel &pending : d->channels) {
        EpgGuideStore::Channel channel;
        channel.id = QString::fromUtf8(pending.id.data(), qsizetype(pending.id.size()));
        channel.first = oneRunEach ? (pending.runs.empty() ? 0 : pending.runs.front().first) : placed;
        channel.count = pending.count;
        placed += pending.count;
        if (pending.apart) {
            channel.own = std::move(pending.own);
            channel.text = channel.own.constData();
        } else if (pending.kept) {
            channel.text = pending.kept;
        } else {
            channel.text = pending.base;
        }
        if (pending.inOrder && pending.runs.size() <= 1) {
            channel.endsInOrder = pending.endsInOrder; // as guides list them
        } else {
            // The sort is for guides that do not list a channel's programmes in order.
            auto byStart = [](const EpgGuideStore::Programme &a, const EpgGuideStore::Programme &b) {
                return a.startMs < b.startMs;
            };
            EpgGuideStore::Programme *const begin = table + channel.first;
            EpgGuideStore::Programme *const end = begin + channel.count;
            if (!std::is_sorted(begin, end, byStart))
                std::stable_sort(begin, end, byStart);
            for (EpgGuideStore::Programme *programme = begin; programme != end; ++programme) {
                if (programme != begin && programme->endMs < programme[-1].endMs)
                    channel.endsInOrder = false;
            }
        }
        store->m_programmeCount += channel.count;
        store->m_index.insert(channel.id, int(store->m_channels.size()));
        store->m_channels.push_back(std::move(channel));
    }
    d->texts.moveBlocksTo(store->m_blocks);
    // A kept buffer stays only when texts lie in it.
    const bool anyKept = std::any_of(store->m_channels.begin(), store->m_channels.end(), [&](const EpgGuideStore::Channel &c) {
        return c.own.isNull() && c.text && std::any_of(d->keptBuffers.begin(), d->keptBuffers.end(), [&c](const QByteArray &b) {
                   return c.text >= b.constData() && c.text < b.constData() + b.size();
               });
    });
    if (anyKept) {
        for (QByteArray &buffer : d->keptBuffers)
            store->m_blocks.push_back(std::move(buffer));
    }
    store->m_names = std::move(d->names);
    const int maxChannels = d->maxChannels;
    d = std::make_unique<Pending>();
    d->maxChannels = maxChannels;
    return store;
}
