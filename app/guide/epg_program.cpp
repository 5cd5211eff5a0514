/*
 * Picks a channel's current and following programme by scanning its list from the front.
 */
#include "guide/epg_program.h"

namespace NowNext {
Pair of(const QList<EpgProgram> &programmes, qint64 nowMs)
{
    if (programmes.isEmpty())
        return {};
    qsizetype current = 0;
    for (qsizetype i = 0; i < programmes.size(); ++i) {
        // The end is exclusive: with 0–100 and 100–200, instant 100 picks the second.
        if (programmes[i].startMs <= nowMs && nowMs < programmes[i].endMs) {
            current = i;
            break;
        }
    }
    Pair pair;
    pair.now = programmes[current];
    if (current + 1 < programmes.size())
        pair.next = programmes[current + 1];
    return pair;
}
} // namespace NowNext
