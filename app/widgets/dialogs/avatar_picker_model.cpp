/*
 * Builds the picker's sections as nested variant maps and turns avatar ids into glyphs and colours
 * through the catalogue. Sections are not cached: selecting an id only stores it and signals, and
 * the next read of the sections works out every selected flag again.
 */
#include "widgets/dialogs/avatar_picker_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/avatar_catalog.h"

using namespace Qt::StringLiterals;

void AvatarPickerModel::setSelectedId(const QString &id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    emit selectedIdChanged();
}

QVariantList AvatarPickerModel::sections() const
{
    const std::pair<AvatarGroup, QString> groups[] = {
        {AvatarGroup::man, l10n().men()}, {AvatarGroup::woman, l10n().women()}, {AvatarGroup::child, l10n().kids()}};
    QVariantList sections;
    for (const auto &[group, title] : groups) {
        QVariantList options;
        // Numbering restarts in each group: the size before appending is 0 for the first preset,
        // which gives it number 1.
        for (const AvatarPreset &preset : AvatarCatalog::byGroup(group)) {
            // What a screen reader says for the picture: its group and its place in it.
            const QString name = title + u' ' + QString::number(options.size() + 1);
            options.append(QVariantMap{{u"id"_s, preset.id},
                                       {u"name"_s, name},
                                       {u"glyph"_s, glyphOf(preset.id)},
                                       {u"color"_s, QColor::fromRgba(preset.color)},
                                       {u"selected"_s, preset.id == m_selectedId}});
        }
        // Upper case is applied only here, so the option names built above keep the title's own
        // case.
        sections.append(QVariantMap{{u"title"_s, title.toUpper()}, {u"options"_s, options}});
    }
    return sections;
}

QString AvatarPickerModel::glyphOf(const QString &avatarId) const
{
    const char32_t codepoint = AvatarCatalog::glyphCodepoint(AvatarCatalog::resolve(avatarId).icon);
    // A code point above U+FFFF becomes two QChars, so the result can have a size of 2.
    return QString::fromUcs4(&codepoint, 1);
}

QColor AvatarPickerModel::colorOf(const QString &avatarId) const
{
    return QColor::fromRgba(AvatarCatalog::resolve(avatarId).color);
}
