/*
 * Checks the list of avatar presets and the lookups around it: by group, by stored id and by icon
 * name. An id the list does not know resolves to a separate fallback preset instead of failing,
 * and the icon of that preset must have a glyph as well.
 */
#include "profiles/avatar_catalog.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AvatarCatalog, HoldsTwentyFourPresetsInGroupOrder)
{
    const auto &all = AvatarCatalog::all();
    ASSERT_EQ(all.size(), 24);
    EXPECT_EQ(all.first().id, u"man_0"_s);
    // Eight presets of the first group take indices 0 to 7, so the next group starts at 8.
    EXPECT_EQ(all[8].id, u"woman_0"_s);
    EXPECT_EQ(all.last().id, u"child_7"_s);

    const auto women = AvatarCatalog::byGroup(AvatarGroup::woman);
    ASSERT_EQ(women.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(women[i].id, QString(u"woman_"_s + QString::number(i)));
        EXPECT_EQ(women[i].group, AvatarGroup::woman);
    }
}

TEST(AvatarCatalog, ResolveTable)
{
    // `child_8` is one past the last id of its group. It falls back just like a file path or an
    // empty id, and the preset returned then carries the id `default`, not the one asked for.
    struct Case {
        QString id;
        QString icon;
        QRgb color;
        QString resolvedId;
    };
    const Case cases[] = {
        {u"child_3"_s, u"boy"_s, 0xFFFF9F1C, u"child_3"_s},
        {u"child_0"_s, u"boy"_s, 0xFF4C8DFF, u"child_0"_s},
        {u"woman_2"_s, u"elderly_woman"_s, 0xFF34C759, u"woman_2"_s},
        {u"man_7"_s, u"person_2"_s, 0xFFFFC845, u"man_7"_s},
        {u"child_8"_s, u"person"_s, 0xFF4C8DFF, u"default"_s},
        {u"default"_s, u"person"_s, 0xFF4C8DFF, u"default"_s},
        {u"assets/avatars/a.png"_s, u"person"_s, 0xFF4C8DFF, u"default"_s},
        {u""_s, u"person"_s, 0xFF4C8DFF, u"default"_s},
    };
    for (const Case &c : cases) {
        const AvatarPreset &preset = AvatarCatalog::resolve(c.id);
        EXPECT_EQ(preset.id, c.resolvedId) << c.id.toStdString();
        EXPECT_EQ(preset.icon, c.icon) << c.id.toStdString();
        EXPECT_EQ(preset.color, c.color) << c.id.toStdString();
    }
    // The fallback is outside the list, so code that walks all() does not meet it; the glyph test
    // below has to append it by hand.
    EXPECT_FALSE(AvatarCatalog::all().contains(AvatarCatalog::fallback()));
}

TEST(AvatarCatalog, EveryGlyphHasItsCodePoint)
{
    QList<AvatarPreset> presets = AvatarCatalog::all();
    presets.append(AvatarCatalog::fallback());
    for (const AvatarPreset &preset : presets)
        EXPECT_NE(AvatarCatalog::glyphCodepoint(preset.icon), 0u) << preset.icon.toStdString();
    EXPECT_EQ(AvatarCatalog::glyphCodepoint(u"person"_s), 0xE7FDu);
    // Zero means an unknown icon, which is what the loop above relies on.
    EXPECT_EQ(AvatarCatalog::glyphCodepoint(u"not_a_glyph"_s), 0u);
}
