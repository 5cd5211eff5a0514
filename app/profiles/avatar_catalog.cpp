/*
 * Builds the avatar presets from a table and looks them up by group, id or glyph name. all()
 * expands the rows group by group on first use and keeps the list for the life of the program;
 * byGroup and resolve scan it. An unmatched id leads to a fallback held outside that list, and
 * glyphCodepoint searches a second table that has to name the glyphs the rows use.
 */
#include "profiles/avatar_catalog.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {
struct Row {
    const char16_t *man;
    const char16_t *woman;
    const char16_t *child;
    QRgb color;
};

// Row i gives the glyph of preset i of each group and the colour they share.
constexpr std::array<Row, 8> kRows{{
    {u"man", u"woman", u"boy", 0xFF4C8DFF},
    {u"man_2", u"woman_2", u"girl", 0xFFFF5A5F},
    {u"man_3", u"elderly_woman", u"child_care", 0xFF34C759},
    {u"man_4", u"face_3", u"boy", 0xFFFF9F1C},
    {u"face", u"face_4", u"girl", 0xFFAF6BFF},
    {u"face_2", u"face_5", u"face_6", 0xFF20C0C0},
    {u"person", u"person_3", u"sentiment_satisfied", 0xFFFF6FA5},
    {u"person_2", u"person_4", u"emoji_emotions", 0xFFFFC845},
}};

// The table of these covers the rows' 24 cells with 22 entries, because boy and girl appear twice.
// A glyph added to a row needs an entry here too, or glyphCodepoint returns 0 for it.
struct Glyph {
    const char16_t *name;
    char32_t codepoint;
};

// Code points of the glyphs above in Material Symbols Rounded (checked against the bundled
// font's glyph names; "emoji_emotions" is the font's "mood" glyph).
constexpr std::array<Glyph, 22> kGlyphs{{
    {u"man", 0xE4EB},          {u"man_2", 0xF8E1},         {u"man_3", 0xF8E2},
    {u"man_4", 0xF8E3},        {u"face", 0xE87C},          {u"face_2", 0xF8DA},
    {u"person", 0xE7FD},       {u"person_2", 0xF8E4},      {u"woman", 0xE13E},
    {u"woman_2", 0xF8E7},      {u"elderly_woman", 0xEB69}, {u"face_3", 0xF8DB},
    {u"face_4", 0xF8DC},       {u"face_5", 0xF8DD},        {u"person_3", 0xF8E5},
    {u"person_4", 0xF8E6},     {u"boy", 0xEB67},           {u"girl", 0xEB68},
    {u"child_care", 0xEB41},   {u"face_6", 0xF8DE},        {u"sentiment_satisfied", 0xE813},
    {u"emoji_emotions", 0xEA22},
}};

QList<AvatarPreset> buildAll()
{
    QList<AvatarPreset> presets;
    // The member pointer picks the column. Ids count from 0 and are not glyph names: man_1 comes
    // from row 1 and draws glyph man_2. Reordering the rows changes what an id shows.
    const auto addGroup = [&](AvatarGroup group, const QString &prefix, const char16_t *Row::*glyph) {
        for (int i = 0; i < int(kRows.size()); ++i)
            presets.append({QString(prefix + u'_' + QString::number(i)), group, QString::fromUtf16(kRows[i].*glyph),
                            kRows[i].color});
    };
    addGroup(AvatarGroup::man, u"man"_s, &Row::man);
    addGroup(AvatarGroup::woman, u"woman"_s, &Row::woman);
    addGroup(AvatarGroup::child, u"child"_s, &Row::child);
    return presets;
}
} // namespace

namespace AvatarCatalog {

const QList<AvatarPreset> &all()
{
    static const QList<AvatarPreset> presets = buildAll();
    return presets;
}

QList<AvatarPreset> byGroup(AvatarGroup group)
{
    QList<AvatarPreset> presets;
    for (const AvatarPreset &preset : all())
        if (preset.group == group)
            presets.append(preset);
    return presets;
}

// Its id is not in all(), so byGroup never returns it.
const AvatarPreset &fallback()
{
    static const AvatarPreset preset{u"default"_s, AvatarGroup::man, u"person"_s, 0xFF4C8DFF};
    return preset;
}

// The reference points to static data, so it stays valid after the call; ids match
// case-sensitively.
const AvatarPreset &resolve(const QString &id)
{
    for (const AvatarPreset &preset : all())
        if (preset.id == id)
            return preset;
    return fallback();
}

char32_t glyphCodepoint(const QString &icon)
{
    for (const Glyph &glyph : kGlyphs)
        if (icon == QStringView(glyph.name))
            return glyph.codepoint;
    return 0;
}

} // namespace AvatarCatalog
