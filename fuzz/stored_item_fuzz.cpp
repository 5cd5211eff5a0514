// A stored watching record read back, one line each: the item's URL, the account's server,
// user name and password, a file extension, and a stored URL text. Checks that the stored
// form of an Xtream Codes URL is its item key (no credentials), and that reading a stored
// item back, with any account, keeps its item key when the account's names are plain.
#include "catalogue/channel.h"
#include "catalogue/history_key.h"

#include <QCborMap>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {
bool isPlain(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(u'\n');
    const HistoryKey::XtreamCredentials account{parts.value(1), parts.value(2), parts.value(3)};

    M3UChannel::Fields fields;
    fields.name = QStringLiteral("item");
    fields.url = parts.value(0);
    fields.type = StreamType::series;
    const M3UChannel item(fields);
    const QCborMap stored = HistoryKey::storedItem(item);
    if (HistoryKey::parseXtreamUrl(item.url()) && stored.value(QStringLiteral("url")).toString() != item.key())
        std::abort();
    const std::optional<M3UChannel> back = HistoryKey::readStoredItem(stored, account);
    if (!back)
        std::abort();
    if (isPlain(account.username) && isPlain(account.password) && HistoryKey::forUrl(back->url()) != item.key())
        std::abort();

    (void)HistoryKey::urlFromItemKey(parts.value(5), account, parts.value(4));
    QCborMap loose = stored;
    loose.insert(QStringLiteral("url"), parts.value(5));
    loose.insert(QStringLiteral("urlExt"), parts.value(4));
    (void)HistoryKey::readStoredItem(loose, account);
    return 0;
}
