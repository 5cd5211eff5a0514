/*
 * Derives quality labels from picture sizes or from tokens in text. resolve() prefers numbers,
 * such as those dimensionsOf() digs out of a decoded answer, and falls back to fromLabel() on the
 * name and then the group. distinctSorted() ranks the resulting labels by their place in order().
 */
#include "playback/stream_quality.h"

#include <QCborMap>
#include <QCborValue>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace StreamQuality {
namespace {
// The index is the rank. These strings must match the ones resolve() and fromLabel() return: an
// unknown label gets index -1 and would sort ahead of 8K.
const QStringList &order()
{
    static const QStringList labels{u"8K"_s, u"4K"_s, u"FHD"_s, u"HD"_s, u"SD"_s};
    return labels;
}

// A token counts only when no ASCII letter or digit touches it on either side.
const QRegularExpression &tokenPattern()
{
    // The guards keep "HDR" from counting as HD and "1080p50" from counting at all. An underscore
    // is not excluded, so "HD_1" matches, which a \b boundary would prevent.
    static const QRegularExpression pattern(
        u"(?<![A-Za-z0-9])(8K|4320P|4K|UHD|2160P|FHD|1080P|1080I|HD|720P|SD|480P|576P)(?![A-Za-z0-9])"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &threeDPattern()
{
    static const QRegularExpression pattern(
        u"(?<![A-Za-z0-9])(3D|3-D|SBS|HSBS|H-SBS|FSBS|HOU|H-OU|FOU|OU)(?![A-Za-z0-9])"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Parses through text, so the number 1920 and the string " 1920 " both work, while a missing value
// or "abc" gives none.
std::optional<int> wholeNumberOf(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number;
    return std::nullopt;
}
} // namespace

Label resolve(const QString &group, const QString &name, std::optional<int> width, std::optional<int> height)
{
    // Zero or a negative width counts as unknown and falls through to the height. The limits lie
    // below the usual widths, so 3840 gives 4K, 1920 gives FHD and a narrower 1828 is still FHD.
    if (width && *width >= 1) {
        if (*width >= 7000)
            return u"8K"_s;
        if (*width >= 3000)
            return u"4K"_s;
        if (*width >= 1800)
            return u"FHD"_s;
        if (*width >= 1100)
            return u"HD"_s;
        return u"SD"_s;
    }
    if (height && *height >= 1) {
        if (*height >= 4000)
            return u"8K"_s;
        if (*height >= 2000)
            return u"4K"_s;
        if (*height >= 1000)
            return u"FHD"_s;
        if (*height >= 700)
            return u"HD"_s;
        return u"SD"_s;
    }
    if (Label label = fromLabel(name))
        return label;
    return fromLabel(group);
}

Label fromLabel(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = tokenPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern ignores case, so the token is upper-cased before the comparisons.
    const QString token = match.captured(1).toUpper();
    if (token == u"8K"_s || token == u"4320P"_s)
        return u"8K"_s;
    if (token == u"4K"_s || token == u"UHD"_s || token == u"2160P"_s)
        return u"4K"_s;
    if (token == u"FHD"_s || token == u"1080P"_s || token == u"1080I"_s)
        return u"FHD"_s;
    if (token == u"HD"_s || token == u"720P"_s)
        return u"HD"_s;
    // Only SD, 480P and 576P get this far. A token added to the pattern needs its own branch, or
    // it ends up as SD.
    return u"SD"_s;
}

Dimensions dimensionsOf(const QVariant &value)
{
    // Answers decoded by the JSON codec arrive as CBOR values.
    QVariant information = value;
    // The conversion also turns nested CBOR maps into QVariantMap, which the type checks below
    // require.
    if (information.typeId() == QMetaType::QCborValue || information.typeId() == QMetaType::QCborMap)
        information = QCborValue::fromVariant(information).toVariant();
    if (information.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant info = information.toMap().value(u"info"_s);
    if (info.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant video = info.toMap().value(u"video"_s);
    if (video.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = video.toMap();
    // Each side is parsed on its own, so one may be known without the other.
    return Dimensions{wholeNumberOf(map.value(u"width"_s)), wholeNumberOf(map.value(u"height"_s))};
}

QList<QString> distinctSorted(const QList<Label> &labels)
{
    QList<QString> result;
    for (const Label &label : labels) {
        if (label && !result.contains(*label))
            result.append(*label);
    }
    // For example, HD, none, 4K, HD becomes HD, 4K above and 4K, HD after sorting.
    std::stable_sort(result.begin(), result.end(),
        [](const QString &a, const QString &b) { return order().indexOf(a) < order().indexOf(b); });
    return result;
}

bool is3D(const QString &name, const QString &group)
{
    return threeDPattern().match(name).hasMatch() || threeDPattern().match(group).hasMatch();
}
} // namespace StreamQuality
