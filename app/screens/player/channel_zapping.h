#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// The arithmetic of stepping through channels and of typing a channel number.
namespace ChannelZapping {

// The maximum number of digits a typed channel number can have.
inline constexpr int kMaxDigits = 4;

// The index `delta` steps away from `current`: wrapping around for live channels, plain
// (possibly outside the list) for other items. None for an empty list.
std::optional<int> zapTarget(int current, int delta, int listLength, bool live);

// Whether one more digit could still name an existing channel among `count`, so the entry
// should wait for it. False for a buffer of 4 digits or one that is not a number.
bool canGrow(const QString &buffer, int count);

struct NumberTarget {
    enum Kind { None, InList, FromCatalogue, NoChannel } kind = None;
    int index = -1; // InList: index in the player's list; FromCatalogue: index in the live list
    int number = 0; // the number typed (for the message of NoChannel)
};

// What a committed buffer opens. `catalogueUrls` is the catalogue's ordered live list
// (channel n is entry n - 1), `ownUrls` the player's own list; with an empty catalogue
// list, numbers are positions in the player's list.
NumberTarget resolveNumber(const QString &buffer, const QStringList &catalogueUrls, const QStringList &ownUrls);

// The catalogue's live numbering as the current catalogue holds it, read at each use (so it
// follows every new catalogue without a copy): the highest number (0: no numbering), and for
// a number the position of its channel in the ordered live list with the channel's URL.
struct CatalogueNumbering {
    std::function<int()> highest;
    std::function<std::optional<std::pair<int, QString>>(int number)> find;
    bool isSet() const { return highest && find && highest() > 0; }
};
// As above, with the catalogue's own numbers.
NumberTarget resolveNumber(const QString &buffer, const CatalogueNumbering &catalogue, const QStringList &ownUrls);

} // namespace ChannelZapping
