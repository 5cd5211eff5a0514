#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// Quality labels of a title's sources ("8K", "4K", "FHD", "HD", "SD", best first), from a
// known picture size or from the tokens in a source's name or group, and 3D tokens.
namespace StreamQuality {
using Label = std::optional<QString>;

struct Dimensions {
    std::optional<int> width;
    std::optional<int> height;
    bool operator==(const Dimensions &) const = default;
};

// The width decides whenever it is known; else the height; else the name's token, then the
// group's.
Label resolve(const QString &group, const QString &name, std::optional<int> width = std::nullopt,
    std::optional<int> height = std::nullopt);
// The leftmost quality token of the text, as a label.
Label fromLabel(const QString &text);
// The picture size of an Xtream Codes information answer ({"info": {"video": {"width",
// "height"}}}); none for anything else.
Dimensions dimensionsOf(const QVariant &information);
// Without nones and repeats, best first.
QList<QString> distinctSorted(const QList<Label> &labels);
bool is3D(const QString &name, const QString &group);
} // namespace StreamQuality
