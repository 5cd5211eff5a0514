// Stored download records as the box could hold them after damage or an older version: the
// input is read as CBOR, as the box reads a stored value (bytes that are no whole value never
// reach the record reader). Checks that a record that reads writes back to one that reads the
// same.
#include "playback/downloads/download_item.h"
#include "storage/box_record.h"

#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QCborValue> value =
        BoxRecord::decodeValue(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value || !value->isMap())
        return 0;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const auto item = DownloadItem::fromJson(value->toMap(), now);
    if (!item)
        return 0;
    const auto again = DownloadItem::fromJson(item->toJson(), now);
    if (!again || again->id != item->id || again->status != item->status || again->totalSize != item->totalSize
        || again->filePath != item->filePath)
        std::abort();
    // The names a record leads to never leave their folder.
    const QString name = DownloadNames::downloadFileName(item->id, item->url);
    const QString recording = DownloadNames::recordingFileName(item->name, 1);
    if (name.contains(u'/') || recording.contains(u'/') || recording.startsWith(u'.'))
        std::abort();
    return 0;
}
