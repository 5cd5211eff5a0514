/*
 * Stateless arithmetic for stepping through a channel list, for deciding whether a typed number
 * may still grow, and for turning that number into a list index. Both resolveNumber overloads
 * prefer the player's own list and name a catalogue position only when the channel's URL is not in
 * it.
 */
#include "screens/player/channel_zapping.h"

namespace ChannelZapping {

std::optional<int> zapTarget(int current, int delta, int listLength, bool live)
{
    if (listLength <= 0)
        return std::nullopt;
    if (!live)
        return current + delta;
    // In C++ the remainder keeps the sign of the dividend, so the length is added and the
    // remainder taken again. From 0 with delta -1 in 5 channels: -1, then 4, then 4.
    return ((current + delta) % listLength + listLength) % listLength;
}

bool canGrow(const QString &buffer, int count)
{
    if (buffer.size() >= kMaxDigits)
        return false;
    bool ok = false;
    const int value = buffer.toInt(&ok);
    if (!ok || value < 0)
        return false;
    // The smallest number one more digit can give is ten times the value: "12" needs at least 120
    // channels to wait.
    return qint64(count) >= qint64(value) * 10;
}

NumberTarget resolveNumber(const QString &buffer, const QStringList &catalogueUrls, const QStringList &ownUrls)
{
    bool ok = false;
    const int n = buffer.toInt(&ok);
    if (!ok || buffer.isEmpty())
        return {};
    if (!catalogueUrls.isEmpty()) {
        if (n >= 1 && n <= catalogueUrls.size()) {
            const qsizetype own = ownUrls.indexOf(catalogueUrls[n - 1]);
            if (own >= 0)
                return {NumberTarget::InList, int(own), n};
            return {NumberTarget::FromCatalogue, n - 1, n};
        }
    } else if (n >= 1 && n <= ownUrls.size()) {
        return {NumberTarget::InList, n - 1, n};
    }
    return {NumberTarget::NoChannel, -1, n};
}

NumberTarget resolveNumber(const QString &buffer, const CatalogueNumbering &catalogue, const QStringList &ownUrls)
{
    if (!catalogue.isSet())
        return resolveNumber(buffer, QStringList(), ownUrls);
    bool ok = false;
    const int n = buffer.toInt(&ok);
    if (!ok || buffer.isEmpty())
        return {};
    const std::optional<std::pair<int, QString>> found = n >= 1 ? catalogue.find(n) : std::nullopt;
    if (!found)
        return {NumberTarget::NoChannel, -1, n};
    const qsizetype own = ownUrls.indexOf(found->second);
    if (own >= 0)
        return {NumberTarget::InList, int(own), n};
    // The index is the position the catalogue reported, not n - 1, because here the numbers are
    // the catalogue's own.
    return {NumberTarget::FromCatalogue, found->first, n};
}

} // namespace ChannelZapping
