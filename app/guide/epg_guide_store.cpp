#include "guide/epg_guide_store.h"

#include "platform/unicode_text.h"

#include <algorithm>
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

QString guideText(const QByteArray &block, quint32 offset, quint32 bytes)
{
    return UnicodeText::fromUtf8(QByteArrayView(block.constData() + offset, bytes));
}

// The lower-case form of a UTF-8 title; empty when lower-casing changes nothing, which is
// the case for most titles and then costs no bytes.
QByteArray lowerCaseIfChanged(QByteArrayView title)
{
    bool ascii = true;
    bool upper = false;
    for (char c : title) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (ascii) {
        if (!upper)
            return {};
        QByteArray lower(title.data(), title.size());
        for (char &c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return lower;
    }
    const QString text = UnicodeText::fromUtf8(title);
    const QString lower = text.toLower();
    if (lower == text)
        return {};
    return lower.toUtf8();
}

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
    return m_channels[size_t(channel)].programmes[size_t(index)];
}

QByteArrayView EpgGuideStore::title(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = c.programmes[size_t(index)];
    return QByteArrayView(c.text.constData() + p.titleOffset, p.titleBytes);
}

QByteArrayView EpgGuideStore::titleLower(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = c.programmes[size_t(index)];
    return QByteArrayView(c.text.constData() + p.titleLowerOffset, p.titleLowerBytes);
}

QByteArrayView EpgGuideStore::titleLowerRun(int channel) const
{
    const Channel &c = m_channels[size_t(channel)];
    if (c.programmes.empty())
        return {};
    const Programme &first = c.programmes.front();
    const Programme &last = c.programmes.back();
    return QByteArrayView(c.text.constData() + first.titleLowerOffset,
                          qsizetype(last.titleLowerOffset + last.titleLowerBytes - first.titleLowerOffset));
}

qsizetype EpgGuideStore::programmeAtLowerOffset(int channel, qsizetype offset) const
{
    const std::vector<Programme> &programmes = m_channels[size_t(channel)].programmes;
    if (programmes.empty())
        return -1;
    const quint32 at = quint32(offset) + programmes.front().titleLowerOffset;
    const auto after = std::upper_bound(programmes.begin(), programmes.end(), at,
                                        [](quint32 value, const Programme &p) { return value < p.titleLowerOffset; });
    if (after == programmes.begin())
        return -1;
    return qsizetype(after - programmes.begin()) - 1;
}

QByteArrayView EpgGuideStore::description(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = c.programmes[size_t(index)];
    return QByteArrayView(c.text.constData() + p.descriptionOffset, p.descriptionBytes);
}

EpgProgram EpgGuideStore::programme(int channel, qsizetype index) const
{
    const Channel &c = m_channels[size_t(channel)];
    const Programme &p = c.programmes[size_t(index)];
    EpgProgram programme;
    programme.title = guideText(c.text, p.titleOffset, p.titleBytes);
    programme.description = guideText(c.text, p.descriptionOffset, p.descriptionBytes);
    programme.startMs = p.startMs;
    programme.endMs = p.endMs;
    programme.channelId = c.id;
    programme.titleLower = p.titleLowerOffset == p.titleOffset ? programme.title
                                                                : guideText(c.text, p.titleLowerOffset, p.titleLowerBytes);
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
    for (const Channel &channel : m_channels) {
        bytes += qsizetype(channel.programmes.capacity() * sizeof(Programme));
        bytes += channel.text.capacity() + channel.id.capacity() * 2;
    }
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
        std::vector<EpgGuideStore::Programme> programmes;
        QByteArray text;
    };
    int maxChannels = 0;
    std::vector<Channel> channels;
    GuideIdTable channelIndex;
    int lastChannel = -1; // a guide lists a channel's programmes one after the other
    qsizetype programmeCount = 0;
    QList<std::pair<QString, QStringList>> names;
    GuideIdTable nameIndex;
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
    int index = d->lastChannel;
    if (index < 0 || d->channels[size_t(index)].id != channelId) {
        const auto found = d->channelIndex.find(channelId);
        if (found != d->channelIndex.end()) {
            index = found->second;
        } else {
            if (int(d->channels.size()) >= d->maxChannels) {
                ++m_refused;
                return Added::ChannelLimit;
            }
            index = int(d->channels.size());
            d->channels.push_back({std::string(channelId), {}, {}});
            d->channelIndex.emplace(std::string(channelId), index);
        }
        d->lastChannel = index;
    }
    Pending::Channel &channel = d->channels[size_t(index)];
    // Offsets are 32 bits: a channel's block stays below 4 GiB, with room for its lower-case
    // titles (a lower-case form is at most three times as long as the title it comes from).
    constexpr qsizetype kBlockLimit = std::numeric_limits<quint32>::max() / 2;
    if (channel.text.size() + qsizetype(title.size() + description.size()) * 4 > kBlockLimit) {
        ++m_refused;
        return Added::TooLarge;
    }
    EpgGuideStore::Programme programme;
    programme.startMs = startMs;
    programme.endMs = endMs;
    programme.titleOffset = quint32(channel.text.size());
    programme.titleBytes = quint32(title.size());
    channel.text.append(title.data(), qsizetype(title.size()));
    programme.descriptionOffset = quint32(channel.text.size());
    programme.descriptionBytes = quint32(description.size());
    channel.text.append(description.data(), qsizetype(description.size()));
    channel.programmes.push_back(programme);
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
    for (Pending::Channel &pending : d->channels) {
        EpgGuideStore::Channel channel;
        channel.id = QString::fromUtf8(pending.id.data(), qsizetype(pending.id.size()));
        channel.programmes = std::move(pending.programmes);
        channel.text = std::move(pending.text);
        std::stable_sort(channel.programmes.begin(), channel.programmes.end(),
                         [](const EpgGuideStore::Programme &a, const EpgGuideStore::Programme &b) {
                             return a.startMs < b.startMs;
                         });
        // The lower-case titles lie last in the block, in programme order, each followed by a
        // line feed: the guide search scans them as one run of bytes.
        for (EpgGuideStore::Programme &programme : channel.programmes) {
            const QByteArrayView title(channel.text.constData() + programme.titleOffset, programme.titleBytes);
            const QByteArray lower = lowerCaseIfChanged(title);
            programme.titleLowerOffset = quint32(channel.text.size());
            if (lower.isEmpty()) {
                programme.titleLowerBytes = programme.titleBytes;
                channel.text.append(QByteArray(title.data(), title.size())); // `title` points into the block
            } else {
                programme.titleLowerBytes = quint32(lower.size());
                channel.text.append(lower);
            }
            channel.text.append('\n');
        }
        // Shrinking copies the block: only worth it when much of it is slack.
        if (channel.programmes.capacity() - channel.programmes.size() > channel.programmes.size() / 4)
            channel.programmes.shrink_to_fit();
        if (channel.text.capacity() - channel.text.size() > channel.text.size() / 4)
            channel.text.squeeze();
        store->m_programmeCount += qsizetype(channel.programmes.size());
        store->m_index.insert(channel.id, int(store->m_channels.size()));
        store->m_channels.push_back(std::move(channel));
    }
    store->m_names = std::move(d->names);
    const int maxChannels = d->maxChannels;
    d = std::make_unique<Pending>();
    d->maxChannels = maxChannels;
    return store;
}
