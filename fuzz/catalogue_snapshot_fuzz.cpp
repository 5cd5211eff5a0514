// The catalogue snapshot reader on arbitrary bytes: any input gives items or a FormatError,
// never a crash; what it reads writes back to a text that reads the same.
#include "services/catalog_snapshot.h"

#include "platform/format_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Item>
QByteArray encode(const std::vector<Item> &items);

template <>
QByteArray encode(const std::vector<M3UChannel> &items)
{
    return CatalogSnapshot::encodeChannels(items);
}

template <>
QByteArray encode(const std::vector<TVSeries> &items)
{
    return CatalogSnapshot::encodeSeries(items);
}

template <typename Item, typename Decode>
void roundTrip(QByteArrayView input, Decode decode)
{
    std::vector<Item> items;
    try {
        items = decode(input);
    } catch (const FormatError &) {
        return;
    }
    const QByteArray text = encode(items);
    const std::vector<Item> again = decode(text);
    if (again.size() != items.size() || encode(again) != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip<M3UChannel>(input, CatalogSnapshot::decodeChannels);
    roundTrip<TVSeries>(input, CatalogSnapshot::decodeSeries);
    return 0;
}
