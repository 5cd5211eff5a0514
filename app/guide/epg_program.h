#pragma once

#include <QList>
#include <QString>
#include <optional>

// One programme of the guide: what a channel shows between two times.
struct EpgProgram {
    QString title;       // as the guide wrote it, untrimmed; never empty
    QString description; // as the guide wrote it, untrimmed; empty when it had none
    qint64 startMs = 0;  // epoch milliseconds
    qint64 endMs = 0;    // epoch milliseconds; a guide may well give an end before the start
    QString channelId{}; // the guide's own id of the channel
    QString titleLower{}; // the title in lower case, for the guide search

    bool operator==(const EpgProgram &) const = default;
};

// The guide as the player sees it: the programmes of one channel, oldest first. The guide
// service implements it; a player without a guide has none.
class ProgramGuide {
public:
    virtual ~ProgramGuide() = default;
    // The channel is found by its guide id when it has one, else by its name.
    virtual QList<EpgProgram> programsForChannel(const QString &name, const std::optional<QString> &tvgId) const = 0;
};

namespace NowNext {
struct Pair {
    std::optional<EpgProgram> now;
    std::optional<EpgProgram> next;
    bool operator==(const Pair &) const = default;
};
// What runs now (the first programme that spans `nowMs`, else the first of the list) and
// the one after it in the list (none after the last). Both none for an empty list.
Pair of(const QList<EpgProgram> &programmes, qint64 nowMs);
} // namespace NowNext
