/*
 * Checks how a picture fit, the picture's shape and the surface's shape turn into two mpv options;
 * shapes are width divided by height, and each table row is one call compared with the whole
 * expected list.
 */
#include "playback/picture_fit.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PictureFit, EachFitComesDownToKeepAspectAndPanScan)
{
    using Settings = QList<QPair<QString, QString>>;
    const Settings contain{{u"keepaspect"_s, u"yes"_s}, {u"panscan"_s, u"0"_s}};
    const Settings cover{{u"keepaspect"_s, u"yes"_s}, {u"panscan"_s, u"1"_s}};
    const Settings fill{{u"keepaspect"_s, u"no"_s}, {u"panscan"_s, u"0"_s}};
    struct Case {
        PictureFit fit;
        double picture;
        double surface;
        Settings expected;
    };
    // On the 1.78 surface a contained 2.33 picture already spans the width, so panscan stays 0; a
    // 1.33 one would span 1.33 / 1.78 = 75 % of it, so fitWidth crops with panscan 1.
    const double wide = 21.0 / 9.0, tv = 16.0 / 9.0, old = 4.0 / 3.0;
    const Case cases[] = {
        {PictureFit::contain, wide, tv, contain},
        {PictureFit::cover, wide, tv, cover},
        {PictureFit::fill, old, tv, fill},
        // A wide picture meets the width when contained; a narrow one must be cropped.
        {PictureFit::fitWidth, wide, tv, contain},
        {PictureFit::fitWidth, old, tv, cover},
        {PictureFit::fitHeight, old, tv, contain},
        {PictureFit::fitHeight, wide, tv, cover},
        // Shapes not known yet: the whole picture.
        {PictureFit::fitWidth, 0, tv, contain},
        {PictureFit::fitHeight, wide, 0, contain},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureFits::mpvSettings(c.fit, c.picture, c.surface), c.expected)
            << int(c.fit) << " " << c.picture << " " << c.surface;
}
