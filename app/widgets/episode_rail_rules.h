#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The geometry and drawing rules of `EpisodeRail`, the horizontal strip of one season's
// episode cards: cards 256 x 144 with 14 px between them, the focused card scrolled near
// the middle of the visible strip and never past the strip's ends.
namespace EpisodeRailLayout {

inline constexpr double kCardWidth = 256;
inline constexpr double kCardHeight = 144;
inline constexpr double kGap = 14;
inline constexpr double kStride = kCardWidth + kGap; // one card and its gap: 270
inline constexpr double kStripHeight = 208;
inline constexpr int kScrollMs = 220;
inline constexpr int kOverviewFadeMs = 140;

// The offset that puts the card at `position` near the middle of a viewport `viewportWidth`
// wide: position x 270 - (viewport - 256) / 2; a non-finite or negative value gives 0.
double offsetFor(int position, double viewportWidth);
// Where the strip scrolls to show that card: `offsetFor` kept within 0..maxExtent. A strip
// whose cards all fit (no extent to scroll) stays at 0.
double scrollTarget(int position, double viewportWidth, double maxExtent);
// The card that has the focus first: `index` clamped to the cards there are (0 for none).
int clampIndex(int index, int count);
// The progress bar's red share in whole percent: full when watched, else the progress
// rounded and kept within 0..100 (a value that is not a number gives 0).
int barPercent(double progress, bool watched);
// The card's title: "<label> · <title>", or the label alone without a title.
QString cardTitle(const QString &label, const QString &title);

} // namespace EpisodeRailLayout

// The rail's rules for QML.
class EpisodeRailRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double cardWidth READ cardWidth CONSTANT)
    Q_PROPERTY(double cardHeight READ cardHeight CONSTANT)
    Q_PROPERTY(double gap READ gap CONSTANT)
    Q_PROPERTY(double stripHeight READ stripHeight CONSTANT)
    Q_PROPERTY(int scrollMs READ scrollMs CONSTANT)
    Q_PROPERTY(int overviewFadeMs READ overviewFadeMs CONSTANT)

public:
    explicit EpisodeRailRules(QObject *parent = nullptr) : QObject(parent) {}

    double cardWidth() const { return EpisodeRailLayout::kCardWidth; }
    double cardHeight() const { return EpisodeRailLayout::kCardHeight; }
    double gap() const { return EpisodeRailLayout::kGap; }
    double stripHeight() const { return EpisodeRailLayout::kStripHeight; }
    int scrollMs() const { return EpisodeRailLayout::kScrollMs; }
    int overviewFadeMs() const { return EpisodeRailLayout::kOverviewFadeMs; }

    Q_INVOKABLE double offsetFor(int position, double viewportWidth) const
    {
        return EpisodeRailLayout::offsetFor(position, viewportWidth);
    }
    Q_INVOKABLE double scrollTarget(int position, double viewportWidth, double maxExtent) const
    {
        return EpisodeRailLayout::scrollTarget(position, viewportWidth, maxExtent);
    }
    Q_INVOKABLE int clampIndex(int index, int count) const { return EpisodeRailLayout::clampIndex(index, count); }
    Q_INVOKABLE int barPercent(double progress, bool watched) const
    {
        return EpisodeRailLayout::barPercent(progress, watched);
    }
    Q_INVOKABLE QString cardTitle(const QString &label, const QString &title) const
    {
        return EpisodeRailLayout::cardTitle(label, title);
    }
};
