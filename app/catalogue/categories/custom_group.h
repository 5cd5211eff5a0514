#pragma once

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <optional>

// One user-made group of catalogue items, built from its `custom_groups` entry. Its items
// are name keys: a channel's or movie's item key, a series' `seriesId`, else its name.
struct CustomGroup {
    QString id;                   // the box key: "cg_" + the creation time in epoch ms
    QString name;                 // empty when missing
    QString type = QStringLiteral("mixed"); // "live", "movie", "series" or "mixed"
    QStringList items;

    // Nothing when "name" or "type" is not text, or "items" is not a list of texts.
    static std::optional<CustomGroup> fromMap(const QString &id, const QCborMap &map);
    QCborMap toMap() const;

    bool operator==(const CustomGroup &) const = default;
};
