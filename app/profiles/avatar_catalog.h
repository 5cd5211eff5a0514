#pragma once

#include <QList>
#include <QString>
#include <QtGui/qrgb.h>

enum class AvatarGroup { man, woman, child };

// One built-in avatar: a rounded Material Design glyph (by its ligature name) on a colour.
struct AvatarPreset {
    QString id;
    AvatarGroup group = AvatarGroup::man;
    QString icon;
    QRgb color = 0;

    bool operator==(const AvatarPreset &) const = default;
};

// The fixed catalogue of 24 presets that profiles name by id.
namespace AvatarCatalog {
// man_0..man_7, woman_0..woman_7, child_0..child_7, built once.
const QList<AvatarPreset> &all();
QList<AvatarPreset> byGroup(AvatarGroup group);
// The preset with this id; the fallback preset ("default") for any other text.
const AvatarPreset &resolve(const QString &id);
const AvatarPreset &fallback();
// The code point of a preset's glyph in the bundled Material Symbols Rounded face, so the
// views draw it without relying on ligatures; 0 for a glyph name the catalogue never uses.
char32_t glyphCodepoint(const QString &icon);
} // namespace AvatarCatalog
