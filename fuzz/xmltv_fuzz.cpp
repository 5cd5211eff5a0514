// Guide bytes as they come off the wire, cut into pieces anywhere: a gzip header, a UTF-8
// letter, a UTF-16 unit or an entity may fall across two pieces. The first byte of the input
// chooses the piece sizes, the next eight the reading time (little-endian epoch
// milliseconds); the rest is the guide. Property: any cutting gives the guide that reading the
// bytes in one piece gives (the same channels, programmes, texts and names, the same
// completeness). Small limits are then exercised on the same bytes.
#include "guide/epg_channel_matcher.h"
#include "guide/epg_guide_store.h"
#include "guide/xmltv_reader.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

EpgParseResult readCut(QByteArrayView bytes, uint8_t seed, qint64 now, XmltvLimits limits = {})
{
    XmltvReader reader(now, limits);
    uint32_t state = seed * 2654435761u + 1;
    qsizetype at = 0;
    while (at < bytes.size() && !reader.stopped()) {
        state = state * 1103515245u + 12345u;
        // Mostly tiny pieces, now and then a large one.
        const qsizetype piece = (state >> 24) < 16 ? qsizetype(1 + (state >> 8) % 70000) : qsizetype(1 + (state >> 16) % 9);
        const qsizetype take = std::min(piece, bytes.size() - at);
        reader.feed(bytes.sliced(at, take));
        at += take;
    }
    return reader.finish();
}

bool sameGuide(const EpgGuideStore &a, const EpgGuideStore &b)
{
    if (a.channelIds() != b.channelIds() || a.programmeCount() != b.programmeCount())
        return false;
    for (int c = 0; c < a.channelCount(); ++c) {
        for (qsizetype i = 0; i < a.programmeCount(c); ++i) {
            const EpgGuideStore::Programme &x = a.programmeAt(c, i);
            const EpgGuideStore::Programme &y = b.programmeAt(c, i);
            if (x.startMs != y.startMs || x.endMs != y.endMs || a.title(c, i) != b.title(c, i)
                || a.description(c, i) != b.description(c, i) || a.titleLower(c, i) != b.titleLower(c, i))
                return false;
        }
    }
    return a.displayNames() == b.displayNames();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t seed = data[0];
    qint64 now = 0;
    std::memcpy(&now, data + 1, sizeof now);
    now = std::clamp<qint64>(now, -(qint64(1) << 50), qint64(1) << 50);
    const QByteArrayView guide(reinterpret_cast<const char *>(data + 9), qsizetype(size - 9));

    const EpgParseResult whole = XmltvReader::readBytes(guide, now);
    const EpgParseResult cut = readCut(guide, seed, now);
    if (whole.complete != cut.complete || !sameGuide(*whole.guide, *cut.guide))
        std::abort();
    if (whole.complete && !whole.error.isEmpty())
        std::abort();
    // Every kept text is valid UTF-8 within its limit, and every list is in start order.
    const EpgGuideStore &store = *whole.guide;
    for (int c = 0; c < store.channelCount(); ++c) {
        for (qsizetype i = 0; i < store.programmeCount(c); ++i) {
            if (store.title(c, i).size() > 1024 || store.title(c, i).isEmpty() || store.description(c, i).size() > 16 * 1024)
                std::abort();
            if (!store.title(c, i).isValidUtf8() || !store.description(c, i).isValidUtf8())
                std::abort();
            if (i > 0 && store.programmeAt(c, i - 1).startMs > store.programmeAt(c, i).startMs)
                std::abort();
        }
    }
    // The index takes whatever names the guide had. A name's tokens are runs of lower-case
    // ASCII letters and digits, and the id a name resolves to is the last one the check
    // accepted (the service keeps what the check found out about it).
    const EpgChannelIndex index = EpgChannelIndex::build(store);
    for (const auto &[id, names] : store.displayNames()) {
        for (const QString &name : names) {
            for (const QString &token : EpgChannelMatcher::parse(name).tokens) {
                if (token.isEmpty() || std::any_of(token.begin(), token.end(), [](QChar c) {
                        return !((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
                    }))
                    std::abort();
            }
            std::optional<QString> lastYes;
            const std::optional<QString> found = index.resolve(
                [&store, &lastYes](const QString &candidate) {
                    const bool yes = store.contains(candidate);
                    if (yes)
                        lastYes = candidate;
                    return yes;
                },
                name, id);
            if (found && found != lastYes)
                std::abort();
        }
    }

    XmltvLimits small;
    small.maxDownloadBytes = 4096;
    small.maxDocumentBytes = 8192;
    small.maxChannels = 2;
    small.maxTitleBytes = 5;
    small.maxDescriptionBytes = 7;
    small.maxDisplayNameChars = 3;
    small.maxNamesPerChannel = 1;
    small.maxNamedChannels = 2;
    small.maxIdBytes = 4;
    small.maxTokenBytes = 64;
    const EpgParseResult bounded = readCut(guide, seed, now, small);
    if (bounded.guide->channelCount() > 2 || bounded.guide->displayNames().size() > 2 || bounded.documentBytes > 8192)
        std::abort();
    return 0;
}
