// The guide's disk cache file as it may lie on disk after a crash, a full disk or a hand
// edit. The first eight bytes choose the reading time (little-endian epoch milliseconds); the
// rest is the file. Properties: no input crashes; what is read back keeps to the window and
// the channel limit; the reader of the writer's own form takes only texts the JSON reader reads
// whole, and reads them to the same guide; and a store that was read writes a form that the
// writer's-form reader takes and reads back to the same guide (the writer and the readers agree
// on every text, whatever its characters).
#include "guide/epg_disk_form.h"
#include "guide/epg_guide_store.h"
#include "guide/xmltv_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The same channels, programmes and names of those channels; with `allNames`, also the names
// of channels without programmes (the writer leaves those out).
bool sameStore(const EpgGuideStore &a, const EpgGuideStore &b, bool allNames = false)
{
    if (a.channelIds() != b.channelIds() || a.programmeCount() != b.programmeCount())
        return false;
    for (int c = 0; c < a.channelCount(); ++c) {
        for (qsizetype i = 0; i < a.programmeCount(c); ++i) {
            if (a.title(c, i) != b.title(c, i) || a.description(c, i) != b.description(c, i)
                || a.programmeAt(c, i).startMs != b.programmeAt(c, i).startMs
                || a.programmeAt(c, i).endMs != b.programmeAt(c, i).endMs)
                return false;
        }
        if (a.displayNames(a.channelId(c)) != b.displayNames(a.channelId(c)))
            return false;
    }
    return !allNames || a.displayNames() == b.displayNames();
}

// Times the writer's-form reader takes: at most eighteen digits.
bool timesInCompactRange(const EpgGuideStore &guide)
{
    constexpr qint64 kLimit = 1'000'000'000'000'000'000;
    for (int c = 0; c < guide.channelCount(); ++c) {
        for (qsizetype i = 0; i < guide.programmeCount(c); ++i) {
            const EpgGuideStore::Programme &p = guide.programmeAt(c, i);
            if (p.startMs <= -kLimit || p.startMs >= kLimit || p.endMs <= -kLimit || p.endMs >= kLimit)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    qint64 now = 0;
    std::memcpy(&now, data, 8);
    // Keep the window's ends inside 64 bits.
    now = now % (qint64(1) << 50);
    const QByteArray file(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));

    const EpgParseResult read = EpgDiskForm::decode(file, now, 50);
    const std::optional<EpgParseResult> compact = EpgDiskForm::decodeCompact(file, now, 50);
    const EpgParseResult json = EpgDiskForm::decodeJson(file, now, 50);
    if (compact) {
        if (!json.error.isEmpty() || !sameStore(*compact->guide, *json.guide, true)
            || compact->refusedProgrammes != json.refusedProgrammes || !compact->error.isEmpty())
            std::abort();
    }
    // What decode gives is the one reader's or the other's.
    if (!sameStore(*read.guide, compact ? *compact->guide : *json.guide, true) || read.error != (compact ? QString() : json.error))
        std::abort();
    const EpgGuideStore &guide = *read.guide;
    if (guide.channelCount() > 50 || read.complete)
        std::abort();
    for (int c = 0; c < guide.channelCount(); ++c) {
        if (guide.programmeCount(c) == 0)
            std::abort();
        for (qsizetype i = 0; i < guide.programmeCount(c); ++i) {
            const EpgGuideStore::Programme &p = guide.programmeAt(c, i);
            if (p.endMs < now - XmltvReader::kWindowBeforeMs || p.startMs > now + XmltvReader::kWindowAfterMs)
                std::abort();
            if (guide.title(c, i).isEmpty())
                std::abort();
        }
    }

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!EpgDiskForm::write(guide, out))
        std::abort();
    const EpgParseResult again = EpgDiskForm::decode(out.data(), now, 50);
    if (!again.error.isEmpty() || !sameStore(guide, *again.guide))
        std::abort();
    // The writer's own output is read by its own reader, not handed to the JSON reader.
    if (timesInCompactRange(guide) && !EpgDiskForm::decodeCompact(out.data(), now, 50))
        std::abort();
    return 0;
}
