// The guide's disk cache file as it may lie on disk after a crash, a full disk or a hand
// edit. The first eight bytes choose the reading time (little-endian epoch milliseconds); the
// rest is the file. Properties: no input crashes; what is read back keeps to the window and
// the channel limit; and a store that was read writes a form that reads back to the same
// guide (the writer and the reader agree on every text, whatever its characters).
#include "guide/epg_disk_form.h"
#include "guide/epg_guide_store.h"
#include "guide/xmltv_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool sameStore(const EpgGuideStore &a, const EpgGuideStore &b)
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
    return 0;
}
