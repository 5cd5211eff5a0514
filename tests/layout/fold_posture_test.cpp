/*
 * Checks which display feature counts as the fold and whether the device then stands like a
 * tabletop. FoldPosture::of() receives the features and an optional hinge angle, and its bounds
 * are either the chosen feature's rectangle or nothing. The tabletop answer depends only on the
 * shape of those bounds.
 */
#include "layout/fold_posture.h"

#include <gtest/gtest.h>

namespace {
using Type = DisplayFeature::Type;
using State = DisplayFeature::State;

const QRectF kHorizontal(0, 490, 1000, 20); // 1000 wide, 20 high
const QRectF kVertical(490, 0, 20, 1000);
} // namespace

TEST(FoldPosture, PicksTheFirstHalfOpenedHingeOrFoldUnlessNearlyClosed)
{
    struct Case {
        const char *what;
        QList<DisplayFeature> features;
        std::optional<double> angle;
        std::optional<QRectF> expected;
    };
    const DisplayFeature flatFold{Type::fold, State::flat, kHorizontal};
    const DisplayFeature halfOpenHinge{Type::hinge, State::halfOpened, kVertical};
    const DisplayFeature halfOpenCutout{Type::cutout, State::halfOpened, kVertical};
    // Without a small angle, only a half-opened hinge or fold is taken, even if a flat one
    // precedes it. At 150 degrees or less the first hinge or fold is taken whatever its state,
    // while 160 is still too open: with the same two features, the choice moves from kVertical to
    // kHorizontal at 90.
    const Case cases[] = {
        {"no features", {}, std::nullopt, std::nullopt},
        {"no features, nearly closed", {}, 10.0, std::nullopt},
        {"flat fold, no angle", {flatFold}, std::nullopt, std::nullopt},
        {"flat fold at 170 degrees", {flatFold}, 170.0, std::nullopt},
        {"flat fold at 160 degrees", {flatFold}, 160.0, std::nullopt},
        {"flat fold at 150 degrees", {flatFold}, 150.0, kHorizontal},
        {"half-opened hinge", {halfOpenHinge}, std::nullopt, kVertical},
        {"half-opened comes before the flat one", {flatFold, halfOpenHinge}, std::nullopt, kVertical},
        {"nearly closed takes the first", {flatFold, halfOpenHinge}, 90.0, kHorizontal},
        {"a cut-out is never a hinge", {halfOpenCutout}, 90.0, std::nullopt},
    };
    for (const Case &c : cases) {
        const FoldPosture posture = FoldPosture::of(c.features, c.angle);
        EXPECT_EQ(posture.bounds(), c.expected) << c.what;
    }
}

TEST(FoldPosture, TabletopWhenTheHingeRunsHorizontally)
{
    EXPECT_TRUE(FoldPosture(kHorizontal).tabletop());
    EXPECT_FALSE(FoldPosture(kVertical).tabletop());
    // A square gives no direction, so the width has to be greater than the height.
    EXPECT_FALSE(FoldPosture(QRectF(0, 0, 20, 20)).tabletop());
    EXPECT_FALSE(FoldPosture::none().tabletop());
}

TEST(FoldPosture, TheDesktopReportsNoFold)
{
    EXPECT_EQ(FoldPosture::of(std::nullopt), FoldPosture::none());
    EXPECT_EQ(FoldPosture::of(90.0), FoldPosture::none());
    EXPECT_FALSE(FoldPosture::none().bounds().has_value());
}
