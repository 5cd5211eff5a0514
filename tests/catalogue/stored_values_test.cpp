// Values written before the field tables existed must read back the same and be written
// again byte for byte: the fixtures hold the JSON text and the CBOR a box stored.
#include "catalogue/channel.h"
#include "platform/json.h"
#include "profiles/profile.h"

#include <QCborArray>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Returns the whole file, read from the directory the build passes in as TIVALO_FIXTURES_DIR. A
// file that doesn't open records a failure but doesn't stop the test, since EXPECT_TRUE works in a
// function that returns a value and ASSERT_TRUE doesn't.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/storage/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Decodes every element of the stored array with `decode`, writes it again with `encode`
// and checks that the JSON text and the CBOR bytes are those of the fixtures.
template <typename T, typename Decode>
QList<T> roundTrip(const QString &stem, Decode decode)
{
    QList<T> values;
    const QByteArray json = fixture(stem + u".json"_s);
    const QByteArray cbor = fixture(stem + u".cbor"_s);
    const QCborArray stored = Json::parse(json).toArray();
    // Checks the two fixtures against each other first, so that a later mismatch points at the
    // reading or writing and not at fixtures that hold different values.
    EXPECT_EQ(QCborValue::fromCbor(cbor).toArray(), stored);
    QCborArray written;
    for (const QCborValue &element : stored) {
        const std::optional<T> value = decode(element.toMap());
        EXPECT_TRUE(value.has_value());
        // The failed expectation above doesn't end the loop, and an empty optional must not be
        // dereferenced below. A dropped element also leaves `written` shorter than the fixtures.
        if (!value)
            continue;
        values.append(*value);
        written.append(value->toJson());
    }
    // The JSON fixture ends in a newline, which is added here to the written text. Comparing text
    // and bytes, not parsed values, also catches a change in key order or number form.
    EXPECT_EQ(Json::write(written) + '\n', json);
    EXPECT_EQ(QCborValue(written).toCbor(), cbor);
    return values;
}
} // namespace

TEST(StoredValues, ChannelsReadAndWriteAsBefore)
{
    const QList<M3UChannel> channels =
        roundTrip<M3UChannel>(u"m3u_channels"_s, [](const QCborMap &map) { return M3UChannel::fromJson(map); });
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0].key(), u"xt|panel.example|live|101");
    EXPECT_EQ(channels[0].director(), u"Çağrı Öztürk"_s);
    EXPECT_EQ(channels[0].cast(), u""_s);
    EXPECT_EQ(channels[0].chno(), 1);
    EXPECT_EQ(channels[1].type(), StreamType::movie);
    // A field without a value must read as nullopt, not as empty text or zero.
    EXPECT_EQ(channels[1].tvgId(), std::nullopt);
    EXPECT_EQ(channels[1].dateAdded(), std::nullopt);
}

TEST(StoredValues, SeriesReadAndWriteAsBefore)
{
    const QList<TVSeries> series =
        roundTrip<TVSeries>(u"tv_series"_s, [](const QCborMap &map) { return TVSeries::fromJson(map); });
    ASSERT_EQ(series.size(), 2);
    EXPECT_EQ(series[0].seriesId(), u"55"_s);
    EXPECT_EQ(series[0].releaseDate(), u"2019-11-20"_s);
    EXPECT_EQ(series[1].plot(), std::nullopt);
}

TEST(StoredValues, ProfilesReadAndWriteAsBefore)
{
    const QList<UserProfile> profiles =
        roundTrip<UserProfile>(u"user_profiles"_s, [](const QCborMap &map) { return UserProfile::fromJson(map); });
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_TRUE(profiles[0].isParentalLocked);
    EXPECT_TRUE(profiles[0].hasPin());
    EXPECT_EQ(profiles[0].playlistId, u"pl_1"_s);
    EXPECT_EQ(profiles[1].type, ProfileType::kid);
    EXPECT_FALSE(profiles[1].hasPin());
}

TEST(StoredValues, FieldTablesNameTheJsonKeysInOrder)
{
    const auto names = [](auto table) {
        QStringList list;
        for (const auto &field : table)
            list.append(QString(field.name));
        return list;
    };
    // List equality goes by position, so moving a field fails here just as renaming one does. The
    // two larger tables below are held only to their number of fields.
    EXPECT_EQ(names(UserProfile::fieldTable()),
              (QStringList{u"id"_s, u"name"_s, u"iconAsset"_s, u"isParentalLocked"_s, u"isProfileLocked"_s, u"pin"_s,
                           u"type"_s, u"playlistId"_s}));
    EXPECT_EQ(names(TVSeries::fieldTable()).size(), 13);
    EXPECT_EQ(names(M3UChannel::fieldTable()).size(), 16);
}
