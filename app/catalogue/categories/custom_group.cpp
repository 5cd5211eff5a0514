/*
 * Converts a custom group to and from its stored map; an absent or null entry keeps the member's
 * default, while one of the wrong kind rejects the whole group.
 */
#include "catalogue/categories/custom_group.h"

#include <QCborArray>

using namespace Qt::StringLiterals;

std::optional<CustomGroup> CustomGroup::fromMap(const QString &id, const QCborMap &map)
{
    CustomGroup group;
    // The id comes from the caller because toMap leaves it out of the map.
    group.id = id;
    const QCborValue name = map.value("name"_L1);
    if (name.isString())
        group.name = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    const QCborValue type = map.value("type"_L1);
    if (type.isString())
        group.type = type.toString();
    else if (!type.isUndefined() && !type.isNull())
        return std::nullopt;
    const QCborValue items = map.value("items"_L1);
    if (items.isArray()) {
        // One entry that is not text discards the group, so no shortened item list is returned.
        for (const QCborValue &item : items.toArray()) {
            if (!item.isString())
                return std::nullopt;
            group.items.append(item.toString());
        }
    } else if (!items.isUndefined() && !items.isNull()) {
        return std::nullopt;
    }
    return group;
}

QCborMap CustomGroup::toMap() const
{
    QCborArray list;
    for (const QString &item : items)
        list.append(item);
    return QCborMap{{"name"_L1, name}, {"type"_L1, type}, {"items"_L1, list}};
}
