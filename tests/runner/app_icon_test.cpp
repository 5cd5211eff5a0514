#include "plugins/app_icon.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppIcon, TheWindowAndTheDesktopShowTheBrandMark)
{
    const QIcon icon = applicationIcon();
    QList<QSize> sizes;
    for (int side : {16, 24, 32, 48, 64, 128, 256, 512})
        sizes.append(QSize(side, side));
    EXPECT_EQ(icon.availableSizes(), sizes);
    // Drawn, not empty: the tile's corner is transparent, its middle opaque.
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);

    // The desktop file names the icon the install puts into the hicolor theme.
    QFile desktop(QStringLiteral(TIVALO_SOURCE_DIR "/runner/tivalo.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    EXPECT_TRUE(desktop.readAll().split('\n').contains("Icon=tivalo"));
}
