/*
 * Registers the application's fonts and asks the raw face behind a theme family whether it has the
 * needed glyphs, since a QFont alone quietly substitutes another family.
 */
#include "profiles/avatar_catalog.h"
#include "widgets/brand/brand_fonts.h"
#include "widgets/theme.h"

#include <QFont>
#include <QFontInfo>
#include <QRawFont>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AvatarGlyphs, TheBundledSymbolsFaceDrawsEveryAvatar)
{
    // Registration comes first: without it the font below could resolve to whatever family the
    // machine offers.
    ASSERT_TRUE(registerBrandFonts());
    QFont font(Theme::avatarFont());
    font.setPixelSize(64);
    ASSERT_EQ(QFontInfo(font).family(), u"Material Symbols Rounded"_s); // bundled, not a fallback
    const QRawFont face = QRawFont::fromFont(font);
    ASSERT_TRUE(face.isValid());

    QList<AvatarPreset> presets = AvatarCatalog::all();
    // The fallback is appended so that its glyph is checked even if the catalog's list does not
    // hold it.
    presets.append(AvatarCatalog::fallback());
    for (const AvatarPreset &preset : presets)
        EXPECT_TRUE(face.supportsCharacter(uint(AvatarCatalog::glyphCodepoint(preset.icon)))) << preset.icon.toStdString();
}

TEST(AvatarGlyphs, TitlesAreSetInOutfit)
{
    ASSERT_TRUE(registerBrandFonts());
    QFont font(Theme::titleFont());
    font.setBold(true);
    const QFontInfo shown(font);
    EXPECT_EQ(shown.family(), u"Outfit"_s);
    EXPECT_TRUE(shown.bold());
    // Turkish and Polish titles need no fallback face.
    const QRawFont face = QRawFont::fromFont(font);
    for (QChar c : u"ğĞşŞıİçÇöÖüÜąęłśźżńŁ"_s)
        EXPECT_TRUE(face.supportsCharacter(c)) << int(c.unicode());
}
