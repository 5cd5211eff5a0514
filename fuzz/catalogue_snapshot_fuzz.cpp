// The catalogue snapshot reader on arbitrary bytes: any input gives items or a FormatError,
// never a crash; what it reads writes back to a text that reads the same; and reading the
// text in small pieces on two threads (cut at the element boundaries found in it) gives
// exactly what one walk over the whole text gives.
#include "catalogue/snapshot/catalog_snapshot.h"

#include "platform/format_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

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
std::optional<std::vector<Item>> tryDecode(QByteArrayView input, Decode decode, const CatalogSnapshot::ReadOptions &options)
{
    try {
        return decode(input, options);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

template <typename Item, typename Decode>
void check(QByteArrayView input, Decode decode, qsizetype pieceBytes)
{
    const CatalogSnapshot::ReadOptions whole{qsizetype(1) << 40, 1};
    const std::optional<std::vector<Item>> items = tryDecode<Item>(input, decode, whole);
    const std::optional<std::vector<Item>> pieces = tryDecode<Item>(input, decode, {pieceBytes, 2});
    if (items.has_value() != pieces.has_value())
        std::abort();
    if (!items)
        return;
    const QByteArray text = encode(*items);
    if (encode(*pieces) != text)
        std::abort();
    const std::vector<Item> again = decode(text, whole);
    if (again.size() != items->size() || encode(again) != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    // Pieces of 16 to 128 bytes, chosen by the input, so boundaries fall everywhere.
    const qsizetype pieceBytes = size > 0 ? 16 * (1 + data[size - 1] % 8) : 16;
    check<M3UChannel>(input, CatalogSnapshot::decodeChannels, pieceBytes);
    check<TVSeries>(input, CatalogSnapshot::decodeSeries, pieceBytes);
    return 0;
}
