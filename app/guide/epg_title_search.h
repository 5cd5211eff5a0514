#pragma once

#include "guide/epg_guide_store.h"
#include "guide/epg_program.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Finds programmes by title across channels on the stores' lower-cased UTF-8 titles: a plain
// substring test, no word or accent rules. A value is made only for a programme it returns.
namespace EpgTitleSearch {

// Where one searched channel's programmes lie, and the shift its correction gives them.
struct Channel {
    const EpgGuideStore *store = nullptr; // null: the channel has no guide
    int index = -1;
    qint64 shiftMs = 0;
};

struct Hit {
    int channel = 0; // index into the searched channels
    EpgProgram program;
};

// The lower-case UTF-8 form of a query, as the stores keep their titles.
QByteArray needleOf(const QString &query);

// Walks the channels in order and each one's programmes in start order, and stops at `cap`
// hits; the hits keep that order. An empty needle finds nothing.
QList<Hit> find(const QList<Channel> &channels, QByteArrayView needle, int cap);

} // namespace EpgTitleSearch
