#include "guide/epg_title_search.h"

#include <cstring>

namespace EpgTitleSearch {

QByteArray needleOf(const QString &query)
{
    return query.toLower().toUtf8();
}

namespace {

// Whether `haystack` holds `needle`: memchr to each candidate first byte, then one compare.
bool titleHolds(QByteArrayView haystack, QByteArrayView needle)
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
    // A needle with a line feed could match across two titles of the run: such a query is
    // tested title by title instead.
    const bool perTitle = needle.contains('\n');
    const auto take = [&](const Channel &channel, int c, qsizetype i) {
        EpgProgram program = channel.store->programme(channel.index, i);
        program.startMs += channel.shiftMs;
        program.endMs += channel.shiftMs;
        hits.append(Hit{c, std::move(program)});
        return hits.size() >= cap;
    };
    for (int c = 0; c < channels.size(); ++c) {
        const Channel &channel = channels[c];
        if (!channel.store)
            continue;
        if (perTitle) {
            const qsizetype count = channel.store->programmeCount(channel.index);
            for (qsizetype i = 0; i < count; ++i) {
                if (titleHolds(channel.store->titleLower(channel.index, i), needle) && take(channel, c, i))
                    return hits;
            }
            continue;
        }
        // One memmem over the channel's run; a hit names its programme by its offset, and the
        // next search starts after that programme's title.
        const QByteArrayView run = channel.store->titleLowerRun(channel.index);
        const char *const begin = run.data();
        const char *at = begin;
        const char *const end = begin + run.size();
        while (at < end) {
            const void *found = memmem(at, size_t(end - at), needle.data(), size_t(needle.size()));
            if (!found)
                break;
            const qsizetype offset = static_cast<const char *>(found) - begin;
            const qsizetype i = channel.store->programmeAtLowerOffset(channel.index, offset);
            if (i < 0)
                break;
            if (take(channel, c, i))
                return hits;
            const QByteArrayView title = channel.store->titleLower(channel.index, i);
            at = title.data() + title.size();
        }
    }
    return hits;
}

} // namespace EpgTitleSearch
