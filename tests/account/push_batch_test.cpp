#include "account/push_batch.h"

#include "account/sync_records.h"
#include "platform/json.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace B = Storage::Boxes;

namespace {
QCborValue batchValue(const char *text) { return Json::parse(QByteArrayView(text)); }
} // namespace

// The rows a full push uploads, byte for byte: live entries box by box in key order, then a
// tombstone for each entry sent before and gone since, in the order of its bookkeeping;
// however the rows are cut into upload slices.
TEST(PushBatch, FullScanRowsAreUploadedInOrderWhateverTheSlices)
{
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
        syncWait(boxes.openBox(spec->name));
    syncWait(boxes.openBox(B::syncMeta.name));
    const auto put = [&](QLatin1StringView box, const QString &key, const QCborValue &value) {
        syncWait(boxes.openedBox(box)->put(key, value));
    };
    put(B::favorites.name, u"a"_s, batchValue("{\"name\":\"A\"}"));
    put(B::favorites.name, u"same"_s, batchValue("{\"name\":\"S\"}"));
    put(B::history.name, u"h1"_s, batchValue("{\"pos\":12}"));
    put(B::historyTs.name, u"h1"_s, QCborValue(1234));
    put(B::settings.name, u"app_locale"_s, QCborValue(u"tr"_s));
    put(B::settings.name, u"cached_m3u_data_v2"_s, QCborValue(u"catalogue"_s)); // stays here
    // Sent before: one unchanged, one changed since, two gone since.
    put(B::syncMeta.name, u"h::favorites::same"_s, SyncRecords::hashOf(batchValue("{\"name\":\"S\"}")));
    put(B::syncMeta.name, u"h::favorites::a"_s, SyncRecords::hashOf(batchValue("{\"name\":\"old\"}")));
    put(B::syncMeta.name, u"h::favorites::gone"_s, u"1"_s);
    put(B::syncMeta.name, u"h::history::old::x"_s, u"2"_s);

    const PushBatch batch = PushBatch::build(boxes, u"u1"_s, 5000, nullptr);

    const QByteArray expected =
        "[{\"user_id\":\"u1\",\"box\":\"settings\",\"key\":\"app_locale\",\"value\":{\"v\":\"tr\"},\"updated_at\":5000},"
        "{\"user_id\":\"u1\",\"box\":\"history\",\"key\":\"h1\",\"value\":{\"v\":{\"pos\":12},\"et\":1234},"
        "\"updated_at\":5000},"
        "{\"user_id\":\"u1\",\"box\":\"history_ts\",\"key\":\"h1\",\"value\":{\"v\":1234,\"et\":1234},\"updated_at\":5000},"
        "{\"user_id\":\"u1\",\"box\":\"favorites\",\"key\":\"a\",\"value\":{\"v\":{\"name\":\"A\"}},\"updated_at\":5000},"
        "{\"user_id\":\"u1\",\"box\":\"favorites\",\"key\":\"gone\",\"value\":{\"deleted\":true},\"updated_at\":5000},"
        "{\"user_id\":\"u1\",\"box\":\"history\",\"key\":\"old::x\",\"value\":{\"deleted\":true,\"et\":5000},"
        "\"updated_at\":5000}]";
    ASSERT_EQ(batch.rowCount(), 6);
    EXPECT_EQ(Json::write(batch.rows(0, batch.rowCount())), expected);
    for (const qsizetype slice : {1, 2, 4, 5, 500}) {
        QCborArray joined;
        for (qsizetype start = 0; start < batch.rowCount(); start += slice) {
            const QCborArray part = batch.rows(start, slice);
            EXPECT_EQ(part.size(), std::min(slice, batch.rowCount() - start)) << slice;
            for (const QCborValue &row : part)
                joined.append(row);
        }
        EXPECT_EQ(Json::write(joined), expected) << "slices of " << slice;
    }
    EXPECT_TRUE(batch.rows(6, 500).isEmpty());

    // Each live row carries the hash its bookkeeping keeps, of the value that went up.
    ASSERT_EQ(batch.live.size(), 4);
    for (const PushBatch::Live &live : batch.live)
        EXPECT_EQ(QString::number(live.hash), SyncRecords::hashOf(boxes.openedBox(live.box)->get(live.key)))
            << live.key.toStdString();
    EXPECT_EQ(batch.live[1].eventTime, 1234);
    EXPECT_EQ(batch.live[3].eventTime, std::nullopt);
    syncWait(boxes.closeAll());
}
