#pragma once

#include "catalogue/channel.h"

#include <QString>

// Category names as the catalogue keeps them and as the interface shows them. A category's
// stored name is its key: saved orders, hidden lists and item orders refer to it, so it is
// never changed. What the user reads is the shown name: trimmed, and for the groups that
// take the items a panel files under categories it never listed, the interface language's
// text for that group.
namespace CategoryNames {

// The groups of items whose category the panel's category list does not name, as stored.
inline const QString kLiveFallback = QStringLiteral("Canlı TV");
inline const QString kMovieFallback = QStringLiteral("Filmler");
inline const QString kSeriesFallback = QStringLiteral("Diziler");

// The stored fallback group of a kind of item.
const QString &fallbackFor(StreamType kind);

// The name a category of `kind` items is shown by. Call on the UI thread (it reads the
// interface language).
QString shown(StreamType kind, const QString &storedName);

} // namespace CategoryNames
