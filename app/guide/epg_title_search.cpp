#include "guide/epg_title_search.h"

#include <cstring>

namespace EpgTitleSearch {

QByteArray needleOf(const QString &query)
{
    return query.toLower().toUtf8();
}

namespace {

// Whether `haystack` holds `needle`: memchr to each candidate first byte, then one compare.
bool holds(QByteArrayView haystack, QByteArrayView needle)
{
    const qsizetype n = needle.size();
    if (haystack.size() < n)
        return false;
    const char first = needle[0];
    const char *at = haystack.data();
    const char *const last = haystack.data() + (haystack.size() - n);
    while (at <= last) {
        at = static_cast<const char *>(std::memchr(at, first, size_t(last - at + 1)));
        if (!at)
            return false;
        if (std::memcmp(at + 1, needle.data() + 1, size_t(n - 1)) == 0)
            return true;
        ++at;
    }
    return false;
}

} // namespace

QList<Hit> find(const QList<Channel> &channels, QByteArrayView needle, int cap)
{
    QList<Hit> hits;
    if (needle.isEmpty() || cap <= 0)
        return hits;
    for (int c = 0; c < channels.size(); ++c) {
        const Channel &channel = channels[c];
        if (!channel.store)
            continue;
        const qsizetype count = channel.store->programmeCount(channel.index);
        for (qsizetype i = 0; i < count; ++i) {
            if (!holds(channel.store->titleLower(channel.index, i), needle))
                continue;
            EpgProgram program = channel.store->programme(channel.index, i);
            program.startMs += channel.shiftMs;
            program.endMs += channel.shiftMs;
            hits.append(Hit{c, std::move(program)});
            if (hits.size() >= cap)
                return hits;
        }
    }
    return hits;
}

} // namespace EpgTitleSearch
