/*
 * Checks how a quality label is worked out from picture size, title and group, how the size is dug
 * out of a provider's answer, and how labels are sorted and 3D titles recognised. Size has the
 * first say, then the name, then the group, and the result stays empty when none of them tells.
 * The functions are static and keep nothing between the rows, so rows can be added in any order.
 */
#include "playback/stream_quality.h"

#include <QCborMap>
#include <QCborValue>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StreamQuality, ResolvesFromSizeThenNameThenGroup)
{
    struct Case {
        QString group;
        QString name;
        // An empty value means unknown. A width of 0 is treated the same way: the row with 0 and
        // 1080 takes its label from the height.
        std::optional<int> width;
        std::optional<int> height;
        StreamQuality::Label expected;
    };
    // Width goes before height, so 1920 by 480 is FHD even under a name that says SD, and 3840 by
    // 1600 is 4K. Names match by whole word without regard to case: "[fhd]" counts, while "HDR",
    // "4KIDS" and "X264" do not.
    const Case cases[] = {
        {{}, {}, 1920, {}, u"FHD"_s},
        {{}, {}, 1280, {}, u"HD"_s},
        {{}, {}, 1100, {}, u"HD"_s},
        {{}, {}, 1099, {}, u"SD"_s},
        {{}, {}, 7680, {}, u"8K"_s},
        {{}, {}, 3840, 1600, u"4K"_s},
        {{}, u"Movie SD"_s, 1920, 480, u"FHD"_s},
        {{}, {}, 0, 1080, u"FHD"_s},
        {{}, {}, std::nullopt, 2160, u"4K"_s},
        {{}, {}, std::nullopt, 700, u"HD"_s},
        {{}, {}, std::nullopt, 699, u"SD"_s},
        {{}, u"Movie 2160p"_s, {}, {}, u"4K"_s},
        {{}, u"Movie UHD"_s, {}, {}, u"4K"_s},
        {{}, u"Movie HD"_s, {}, {}, u"HD"_s},
        {{}, u"Movie FHD"_s, {}, {}, u"FHD"_s},
        {{}, u"Movie [fhd]"_s, {}, {}, u"FHD"_s},
        {{}, u"Movie 1080i"_s, {}, {}, u"FHD"_s},
        {{}, u"Movie 4320p"_s, {}, {}, u"8K"_s},
        {{}, u"Movie 576p"_s, {}, {}, u"SD"_s},
        {{}, u"Movie HD 4K"_s, {}, {}, u"HD"_s},
        {{}, u"Movie HDR"_s, {}, {}, std::nullopt},
        {{}, u"4KIDS"_s, {}, {}, std::nullopt},
        {{}, u"Movie X264"_s, {}, {}, std::nullopt},
        {u"4K MOVIES"_s, u"Movie"_s, {}, {}, u"4K"_s},
        {u"4K MOVIES"_s, u"Movie HD"_s, {}, {}, u"HD"_s},
        {{}, {}, {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.group + u" / "_s + c.name).toStdString());
        EXPECT_EQ(StreamQuality::resolve(c.group, c.name, c.width, c.height), c.expected);
    }
}

TEST(StreamQuality, ReadsThePictureSizeOfAnInformationAnswer)
{
    using D = StreamQuality::Dimensions;
    const QVariantMap numbers{{u"info"_s, QVariantMap{{u"video"_s, QVariantMap{{u"width"_s, 1920}, {u"height"_s, 1080}}}}}};
    EXPECT_EQ(StreamQuality::dimensionsOf(numbers), (D{1920, 1080}));
    // Numbers may come as text, and a missing height leaves the width usable.
    const QVariantMap texts{{u"info"_s, QVariantMap{{u"video"_s, QVariantMap{{u"width"_s, u"1280"_s}}}}}};
    EXPECT_EQ(StreamQuality::dimensionsOf(texts), (D{1280, std::nullopt}));
    // Text that is no number leaves the width empty, not 0.
    const QVariantMap junk{{u"info"_s, QVariantMap{{u"video"_s, QVariantMap{{u"width"_s, u"wide"_s}}}}}};
    EXPECT_EQ(StreamQuality::dimensionsOf(junk), D{});
    EXPECT_EQ(StreamQuality::dimensionsOf(QVariantMap{{u"info"_s, u"none"_s}}), D{});
    EXPECT_EQ(StreamQuality::dimensionsOf(QVariant(u"text"_s)), D{});
    EXPECT_EQ(StreamQuality::dimensionsOf(QVariant()), D{});
    const QCborMap cbor{{u"info"_s, QCborMap{{u"video"_s, QCborMap{{u"width"_s, 3840}, {u"height"_s, 2160}}}}}};
    EXPECT_EQ(StreamQuality::dimensionsOf(QVariant::fromValue(cbor)), (D{3840, 2160}));
}

TEST(StreamQuality, SortsDistinctLabelsBestFirst)
{
    // The empty label is dropped, the repeated HD is kept once, and the order follows quality, not
    // the input.
    EXPECT_EQ(StreamQuality::distinctSorted({u"HD"_s, std::nullopt, u"4K"_s, u"HD"_s, u"SD"_s}),
        (QList<QString>{u"4K"_s, u"HD"_s, u"SD"_s}));
    EXPECT_TRUE(StreamQuality::distinctSorted({std::nullopt}).isEmpty());
}

TEST(StreamQuality, RecognisesThreeDTokens)
{
    EXPECT_TRUE(StreamQuality::is3D(u"Movie 3-D"_s, {}));
    EXPECT_TRUE(StreamQuality::is3D(u"Movie h-sbs"_s, {}));
    // The second text is searched as well when the first has no token.
    EXPECT_TRUE(StreamQuality::is3D(u"Movie"_s, u"OU"_s));
    // A token must stand alone, so the letter or digit after it rules out "3DS" and "SBS2".
    EXPECT_FALSE(StreamQuality::is3D(u"Movie 3DS"_s, {}));
    EXPECT_FALSE(StreamQuality::is3D(u"SBS2"_s, u"Films"_s));
}
