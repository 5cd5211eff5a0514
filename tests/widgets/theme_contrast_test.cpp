// The theme's texts can be read: each text colour against what it is drawn on reaches the
// 4.5:1 contrast that small text needs.
#include "widgets/theme.h"

#include <QColor>
#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>

namespace {

double channelLight(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    return 0.2126 * channelLight(colour.redF()) + 0.7152 * channelLight(colour.greenF()) +
           0.0722 * channelLight(colour.blueF());
}

double contrastOf(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(ThemeContrast, EveryTextColourReadsAgainstItsBackground)
{
    const QPalette palette = Theme::applicationPalette();
    struct Pair {
        const char *what;
        QColor text, background;
    };
    const Pair pairs[] = {
        {"window text on the window", palette.color(QPalette::WindowText), palette.color(QPalette::Window)},
        {"text on a field", palette.color(QPalette::Text), palette.color(QPalette::Base)},
        {"text on an alternate row", palette.color(QPalette::Text), palette.color(QPalette::AlternateBase)},
        {"a button's label", palette.color(QPalette::ButtonText), palette.color(QPalette::Button)},
        {"a selected row", palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)},
        {"a tooltip", palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase)},
        {"a field's placeholder", palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base)},
        {"a link on a field", palette.color(QPalette::Link), palette.color(QPalette::Base)},
        {"a link on the window", palette.color(QPalette::Link), palette.color(QPalette::Window)},
        {"a primary button's label", Qt::white, Theme::accentFill()},
        {"white text on a page", Qt::white, Theme::page()},
    };
    for (const Pair &pair : pairs)
        EXPECT_GE(contrastOf(pair.text, pair.background), 4.5) << pair.what;
    // The check itself tells a readable pair from one that is not: white on the light red
    // accent, the old primary fill, is about 3.2:1.
    EXPECT_LT(contrastOf(Qt::white, Theme::redAccent()), 4.5);
}
